"""One speaker of the reference server: espeak-ng's library, loaded once, speaking a group of
sentences one after another.

    python3 -I -S speaker.py LIBRARY VOICE WPM PITCH < markups

The markups come one a line, each a JSON string. Standard output carries records: first the
sample rate, then one per markup, in their order. A record is a kind byte, a length (eight
bytes, little-endian) and that many bytes: "R" with the rate as a number, "A" with the audio
(16-bit mono samples), "E" with the reason the markup was not spoken (UTF-8).

An espeak-ng process costs some 40 ms before it speaks a word, against a few milliseconds of
speech for a sentence; the library costs that once here. Each markup is spoken in a child
forked from the loaded engine, as the engine carries its wave generator's state from one
utterance to the next: a sentence spoken after another would not sound as it does alone,
while a fresh child speaks it exactly as an espeak-ng call of that sentence does."""

import ctypes
import json
import os
import signal
import struct
import sys

# The flags of an espeak-ng call with "-m": the character set found from the text, [[...]]
# read as phonemes, the pause at the end, SSML.
CHARS_AUTO, PHONEMES, SSML, ENDPAUSE = 0, 0x100, 0x10, 0x1000
AUDIO_OUTPUT_SYNCHRONOUS = 2
POS_CHARACTER = 1
RATE, PITCH = 1, 3
# Far beyond the few seconds the longest sentence takes; a child still speaking is ended.
SPEAK_TIMEOUT_SEC = 120

SYNTH_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ctypes.c_short), ctypes.c_int,
                                  ctypes.c_void_p)


def record(kind: bytes, payload: bytes) -> bytes:
    return kind + struct.pack("<Q", len(payload)) + payload


def write_all(fd: int, data: bytes) -> None:
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


class Engine:
    def __init__(self, library: str, voice: str, wpm: int, pitch: int):
        self.lib = ctypes.CDLL(library)
        self.samples = []
        self.callback = SYNTH_CALLBACK(self._take)  # kept: the library holds only its address
        self.rate = self.lib.espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, None, 0)
        if self.rate <= 0:
            raise OSError(f"espeak_Initialize: {self.rate}")
        self.lib.espeak_SetSynthCallback(self.callback)
        if self.lib.espeak_SetVoiceByName(voice.encode("utf-8")) != 0:
            raise OSError(f"không có giọng {voice}")
        self.lib.espeak_SetParameter(RATE, wpm, 0)
        self.lib.espeak_SetParameter(PITCH, pitch, 0)

    def _take(self, wav, count, _events):
        if count > 0:
            self.samples.append(ctypes.string_at(wav, count * 2))
        return 0

    def speak(self, markup: bytes) -> int:
        text = ctypes.create_string_buffer(markup)
        return self.lib.espeak_Synth(text, len(markup) + 1, 0, POS_CHARACTER, 0,
                                     CHARS_AUTO | PHONEMES | ENDPAUSE | SSML, None, None)


def speak_in_child(engine: Engine, markup: bytes, out: int) -> None:
    """Speaks one markup in a fork of the loaded engine, which writes its record itself."""
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            signal.alarm(SPEAK_TIMEOUT_SEC)
            status = engine.speak(markup)
            signal.alarm(0)
            if status == 0:
                write_all(out, record(b"A", b"".join(engine.samples)))
            else:
                write_all(out, record(b"E", f"espeak-ng lỗi: mã {status}".encode()))
            code = 0
        finally:
            os._exit(code)
    _, status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGALRM:
        reason = f"espeak-ng lỗi: quá {SPEAK_TIMEOUT_SEC} giây chưa xong, đã dừng"
    elif os.WIFSIGNALED(status):
        reason = f"espeak-ng lỗi: dừng bởi tín hiệu {os.WTERMSIG(status)}"
    elif os.WEXITSTATUS(status) != 0:
        reason = f"espeak-ng lỗi: mã thoát {os.WEXITSTATUS(status)}"
    else:
        return
    write_all(out, record(b"E", reason.encode()))


def main() -> int:
    library, voice, wpm, pitch = sys.argv[1:5]
    out = sys.stdout.fileno()
    try:
        engine = Engine(library, voice, int(wpm), int(pitch))
    except OSError as error:
        write_all(out, record(b"E", f"Không nạp được {library}: {error}".encode()))
        return 1
    write_all(out, record(b"R", str(engine.rate).encode()))
    for line in sys.stdin.buffer:
        speak_in_child(engine, json.loads(line).encode("utf-8"), out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
