"""The espeak-ng program that speaks for this server: finding it, and checking that it has the
Vietnamese voices the voice definitions use."""

import shutil
import subprocess
from typing import Optional, Set

VIETNAMESE_VOICES = ("vi", "vi-vn-x-central", "vi-vn-x-south")


class EngineError(Exception):
    """Why the engine cannot speak; the server logs it and stops."""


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
