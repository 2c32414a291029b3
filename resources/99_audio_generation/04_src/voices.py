"""The voices this server offers, read from the model folders.

Under each model root, a voice is a folder 01_Model/Sorelvian_Voice_Model/Refer_audio/<id>/
or 01_Model/RVC/<id>/ that holds a voice.json:

    {"name": "Giọng Phổ Thông 01", "details": "Giọng Nam - Miền Nam", "type": "default",
     "espeak_voice": "vi-vn-x-south+m3", "pitch": 40, "speed": 165}

espeak_voice is one of espeak-ng's Vietnamese voices, optionally with a "+variant"; pitch is
espeak-ng's 0-99 and speed its words per minute (80-450) at the request's speed 1.0. The
roots are tried in order and the first definition of an id wins, so a voice downloaded into
the application's data folder replaces the one shipped with the program. The folders are read
at every call: a voice unpacked while the server runs is offered at once.
"""

import json
import re
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Dict, Iterator, List, Optional, Sequence, Tuple

from espeak import VIETNAMESE_VOICES, base_voice
from http_api import Request, Response, json_response

VOICE_FILE = "voice.json"
ESPEAK_VOICE_RE = re.compile(r"^[a-z-]+(\+[a-z0-9]+)?$")
PITCH_RANGE = (0, 99)
SPEED_RANGE = (80, 450)


class VoiceError(ValueError):
    """Why a voice definition cannot be used."""


@dataclass(frozen=True)
class Voice:
    id: str
    name: str
    details: str
    type: Optional[str]
    has_rvc: bool
    espeak_voice: str
    pitch: int
    speed: int

    def to_json(self) -> Dict[str, object]:
        return {"id": self.id, "name": self.name, "details": self.details,
                "has_rvc": self.has_rvc, "type": self.type}

    def engine_settings(self) -> Dict[str, object]:
        return {"espeak_voice": self.espeak_voice, "pitch": self.pitch, "speed": self.speed}


def model_roots(env_root: Optional[str], server_dir: Path) -> List[Path]:
    """QUELTO_MODEL_ROOT (when set) before the server's own folder."""
    roots = [Path(env_root)] if env_root else []
    if server_dir not in roots:
        roots.append(server_dir)
    return roots


def _text(definition: dict, key: str, required: bool = True) -> Optional[str]:
    value = definition.get(key)
    if value is None and not required:
        return None
    if not isinstance(value, str) or (required and not value.strip()):
        raise VoiceError(f"'{key}' phải là chuỗi không rỗng")
    return value


def _whole_number(definition: dict, key: str, bounds: Tuple[int, int]) -> int:
    value = definition.get(key)
    if isinstance(value, bool) or not isinstance(value, int) or not bounds[0] <= value <= bounds[1]:
        raise VoiceError(f"'{key}' phải là số nguyên từ {bounds[0]} đến {bounds[1]}")
    return value


def read_voice(folder: Path, has_rvc: bool) -> Voice:
    """The voice defined in the folder's voice.json; VoiceError when it is missing or wrong."""
    try:
        definition = json.loads((folder / VOICE_FILE).read_text(encoding="utf-8"))
    except (OSError, UnicodeDecodeError, ValueError) as error:
        raise VoiceError(f"không đọc được {VOICE_FILE}: {error}") from error
    if not isinstance(definition, dict):
        raise VoiceError(f"{VOICE_FILE} phải là một đối tượng JSON")
    espeak_voice = _text(definition, "espeak_voice")
    if not ESPEAK_VOICE_RE.match(espeak_voice) or base_voice(espeak_voice) not in VIETNAMESE_VOICES:
        raise VoiceError(f"'espeak_voice' không phải giọng tiếng Việt của espeak-ng: {espeak_voice}")
    return Voice(
        id=folder.name,
        name=_text(definition, "name"),
        details=_text(definition, "details"),
        type=_text(definition, "type", required=False),
        has_rvc=has_rvc,
        espeak_voice=espeak_voice,
        pitch=_whole_number(definition, "pitch", PITCH_RANGE),
        speed=_whole_number(definition, "speed", SPEED_RANGE),
    )


def _voice_folders(root: Path) -> Iterator[Tuple[Path, bool]]:
    """The candidate voice folders of one root, reference-audio voices before RVC voices."""
    models = root / "01_Model"
    for parent, has_rvc in ((models / "Sorelvian_Voice_Model" / "Refer_audio", False),
                            (models / "RVC", True)):
        try:
            entries = sorted(parent.iterdir())
        except OSError:
            continue
        for entry in entries:
            if entry.is_dir():
                yield entry, has_rvc


class VoiceCatalog:
    def __init__(self, roots: Sequence[Path], log=None):
        self.roots = list(roots)
        self._log = log or (lambda line: print(line, file=sys.stderr, flush=True))

    def voices(self) -> List[Voice]:
        """Every usable voice, the "default" ones first, each group by id."""
        found: Dict[str, Voice] = {}
        for root in self.roots:
            for folder, has_rvc in _voice_folders(root):
                if folder.name in found:
                    continue
                try:
                    found[folder.name] = read_voice(folder, has_rvc)
                except VoiceError as error:
                    self._log(f"[voices] bỏ qua {folder}: {error}")
        return sorted(found.values(), key=lambda v: (v.type != "default", v.id))

    def find(self, voice_id: str) -> Optional[Voice]:
        return next((v for v in self.voices() if v.id == voice_id), None)


def handle_list(request: Request) -> Response:
    """GET /api/voices: the voice records, in the catalogue's order."""
    return json_response([voice.to_json() for voice in request.context.voices.voices()])
