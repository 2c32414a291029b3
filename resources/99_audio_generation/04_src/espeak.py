"""The espeak-ng program that speaks for this server: finding it, checking that it has the
Vietnamese voices the voice definitions use, and running it on one piece of markup; or its
library, speaking a group of markups in a speaker process of its own (speaker.py)."""

import ctypes.util
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import wave
from collections import namedtuple
from typing import Callable, List, Optional, Set

VIETNAMESE_VOICES = ("vi", "vi-vn-x-central", "vi-vn-x-south")


# Far beyond the few seconds the longest sentence takes; a hung espeak-ng is ended after it.
SPEAK_TIMEOUT_SEC = 120
# Frames read from espeak-ng's standard output at a time (a MiB of its 16-bit mono): it writes
# in small pieces, and each piece passed on by itself would cost a turn of Python code and a
# write of its own.
READ_FRAMES = 1 << 19


SPEAKER_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "speaker.py")
# The library's audio: what espeak-ng writes as well.
AudioFormat = namedtuple("AudioFormat", "nchannels sampwidth framerate")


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


# espeak-ng's library as espeak-ng 1.x installs it.
LIBRARY = "libespeak-ng.so.1"


def find_library() -> Optional[str]:
    """The name under which espeak-ng's library loads, or None (the program is run instead)."""
    return ctypes.util.find_library("espeak-ng")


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


class GroupSpeaker:
    """A speaker process that speaks the given markups, in their order, on espeak-ng's library
    loaded once (speaker.py); speak_next hands on the audio of the next one. Closing it ends
    the process, also in the middle of the group."""

    def __init__(self, library: str, voice: str, wpm: int, pitch: int, markups: List[bytes]):
        self.messages = tempfile.TemporaryFile()
        with tempfile.TemporaryFile() as lines:
            for markup in markups:
                lines.write(json.dumps(markup.decode("utf-8")).encode() + b"\n")
            lines.seek(0)
            try:
                self.process = subprocess.Popen(
                    [sys.executable, "-I", "-S", SPEAKER_SCRIPT, library, voice, str(wpm),
                     str(pitch)], stdin=lines, stdout=subprocess.PIPE, stderr=self.messages)
            except OSError as error:
                self.messages.close()
                raise SpeakError(f"Không chạy được espeak-ng: {error}") from error
        try:
            self.format = AudioFormat(1, 2, int(self._payload(b"R")))
        except BaseException:
            self.close()
            raise

    def speak_next(self, take_frames: Callable[..., None]) -> None:
        """Hands take_frames(format, frames) the next markup's audio, in pieces of at most
        READ_FRAMES frames (at least once); SpeakError when it was not spoken."""
        kind, length = self._head()
        if kind == b"E":
            raise SpeakError(self.process.stdout.read(length).decode("utf-8", "replace"))
        if kind != b"A":
            raise SpeakError(self._ended())
        left, first = length, True
        while left or first:
            frames = self.process.stdout.read(min(left, READ_FRAMES * 2))
            if left and not frames:
                raise SpeakError(self._ended())
            take_frames(self.format, frames)
            left -= len(frames)
            first = False

    def _head(self):
        head = self.process.stdout.read(9)
        if len(head) < 9:
            return b"", 0
        return head[:1], struct.unpack("<Q", head[1:])[0]

    def _payload(self, expected: bytes) -> bytes:
        kind, length = self._head()
        payload = self.process.stdout.read(length)
        if kind == b"E":
            raise SpeakError(f"espeak-ng lỗi: {payload.decode('utf-8', 'replace')}")
        if kind != expected or len(payload) != length:
            raise SpeakError(self._ended())
        return payload

    def _ended(self) -> str:
        code = self.process.wait()
        self.messages.seek(0)
        said = self.messages.read().decode("utf-8", "replace").strip()
        return f"espeak-ng lỗi: {said or f'mã thoát {code}'}"

    def close(self) -> None:
        self.process.kill()  # still running only when the group was left unfinished
        self.process.wait()
        self.process.stdout.close()
        self.messages.close()
