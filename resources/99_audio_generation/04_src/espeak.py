"""The espeak-ng program that speaks for this server: finding it, checking that it has the
Vietnamese voices the voice definitions use, and running it on one piece of markup."""

import shutil
import subprocess
import tempfile
import threading
import wave
from typing import Callable, Optional, Set

VIETNAMESE_VOICES = ("vi", "vi-vn-x-central", "vi-vn-x-south")


# Far beyond the few seconds the longest sentence takes; a hung espeak-ng is ended after it.
SPEAK_TIMEOUT_SEC = 120
# Frames read from espeak-ng's standard output at a time (a MiB of its 16-bit mono): it writes
# in small pieces, and each piece passed on by itself would cost a turn of Python code and a
# write of its own.
READ_FRAMES = 1 << 19


class EngineError(Exception):
    """Why the engine cannot speak; the server logs it and stops."""


class SpeakError(Exception):
    """Why a piece of markup was not spoken; the text goes to the client."""


def find_espeak() -> Optional[str]:
    """espeak-ng on the search path."""
    return shutil.which("espeak-ng")


def installed_voices(espeak: str) -> Set[str]:
    """The voice names that `espeak-ng --voices=vi` lists, in lower case."""
    try:
        run = subprocess.run([espeak, "--voices=vi"], capture_output=True, timeout=30)
    except (OSError, subprocess.SubprocessError) as error:
        raise EngineError(f"espeak-ng không chạy được: {error}") from error
    if run.returncode != 0:
        raise EngineError(f"espeak-ng --voices lỗi (mã thoát {run.returncode})")
    names = set()
    for line in run.stdout.decode("utf-8", "replace").splitlines()[1:]:
        columns = line.split()
        # "Pty Language Age/Gender VoiceName File Other"
        if len(columns) >= 2:
            names.add(columns[1].lower())
    return names


def base_voice(espeak_voice: str) -> str:
    """The voice without its variant: "vi-vn-x-south+m3" speaks with "vi-vn-x-south"."""
    return espeak_voice.split("+", 1)[0].lower()


def load_engine() -> str:
    """The espeak-ng program, once it is found and has every Vietnamese voice."""
    espeak = find_espeak()
    if not espeak:
        raise EngineError("Không tìm thấy espeak-ng trên PATH (cài gói espeak-ng)")
    missing = [v for v in VIETNAMESE_VOICES if v not in installed_voices(espeak)]
    if missing:
        raise EngineError("espeak-ng thiếu giọng tiếng Việt: " + ", ".join(missing))
    return espeak


def speak(espeak: str, voice: str, wpm: int, pitch: int, markup: bytes,
          take_frames: Callable[..., None], timeout: float = SPEAK_TIMEOUT_SEC) -> None:
    """Speaks espeak-ng markup, handing take_frames(params, frames) the audio's wave format
    and its samples as they come (at least once, also for audio without a sample).
    espeak-ng writes the audio to its standard output and is given no file name: with `-w`,
    a name longer than about 205 bytes makes it write nothing and still exit 0.

    SpeakError when it cannot run, fails, or ends without having spoken."""
    # The markup comes from a file and the messages go to one: pipes that it filled while the
    # audio is read would stall it and this reader both.
    with tempfile.TemporaryFile() as text, tempfile.TemporaryFile() as messages:
        text.write(markup)
        text.seek(0)
        try:
            process = subprocess.Popen(
                [espeak, "-v", voice, "-s", str(wpm), "-p", str(pitch), "-m", "--stdout",
                 "--stdin"],
                stdin=text, stdout=subprocess.PIPE, stderr=messages)
        except OSError as error:
            raise SpeakError(f"Không chạy được espeak-ng: {error}") from error
        timed_out = threading.Event()

        def end_it():
            timed_out.set()
            process.kill()

        watchdog = threading.Timer(timeout, end_it)
        watchdog.start()
        try:
            spoke = _pass_audio_on(process.stdout, take_frames)
            code = process.wait()
        finally:
            watchdog.cancel()
            process.kill()  # still running only when the audio could not be taken
            process.wait()
            process.stdout.close()
        messages.seek(0)
        said = messages.read().decode("utf-8", "replace").strip()
    if timed_out.is_set():
        raise SpeakError(f"espeak-ng lỗi: quá {timeout:g} giây chưa xong, đã dừng")
    if code != 0:
        raise SpeakError(f"espeak-ng lỗi: {said or f'mã thoát {code}'}")
    if not spoke:
        raise SpeakError("espeak-ng lỗi: kết thúc với mã thoát 0 mà không ghi ra âm thanh"
                         + (f" ({said})" if said else ""))


def _pass_audio_on(stream, take_frames) -> bool:
    """Whether a WAV stream came (and all its samples were passed on)."""
    try:
        # The header's sizes are left at their largest, as nothing could seek back to mend
        # them: the samples run to the end of the stream.
        audio = wave.open(stream, "rb")
    except (EOFError, wave.Error):
        return False
    params = audio.getparams()
    first = True
    while True:
        frames = audio.readframes(READ_FRAMES)
        if frames or first:  # audio without a sample still has its format
            take_frames(params, frames)
        if not frames:
            return True
        first = False
