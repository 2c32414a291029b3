#!/usr/bin/env python3
"""Builds the dependency archives that the first-run set-up downloads.

Each archive unpacks into the program's local data folder in the layout that the runtime
discovery and the model checks look for:

  python.zip                  python/python, a launcher that runs the system's Python 3 (the
                              reference server needs nothing beyond the standard library)
  Sorelvian_Voice_Model.zip   01_Model/Sorelvian_Voice_Model/ with its default voices
  text_nor_model.zip          01_Model/text_nor_model/
  <voice id>.zip              one further voice each: every voice folder under Refer_audio or
                              RVC whose voice.json does not say "type": "default"

The models come from the reference server's folder (resources/99_audio_generation by
default). Entries keep their unix permission bits and a fixed date, so the same sources give
the same archives.

    python3 tools/build_archives.py --out DIR [--server-dir DIR]
"""

import argparse
import json
import os
import sys
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
DEFAULT_SERVER_DIR = HERE.parent / "resources" / "99_audio_generation"
FIXED_DATE = (2024, 1, 1, 0, 0, 0)

# The system's Python 3, preferred where the distribution's own packages live.
LAUNCHER = """#!/bin/sh
# The speech server's interpreter: the system's Python 3, whose standard library is all the
# reference server needs.
for candidate in /usr/bin/python3 /usr/local/bin/python3; do
  if [ -x "$candidate" ]; then
    exec "$candidate" "$@"
  fi
done
exec python3 "$@"
"""


class Archive:
    def __init__(self, path):
        self.zip = zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9)
        self.folders = set()

    def _folder(self, name):
        # Folder entries first, so the unpacker creates each folder with its own mode.
        parts = name.split("/")[:-1]
        for depth in range(1, len(parts) + 1):
            folder = "/".join(parts[:depth]) + "/"
            if folder not in self.folders:
                self.folders.add(folder)
                info = zipfile.ZipInfo(folder, FIXED_DATE)
                info.create_system = 3
                info.external_attr = (0o040755 << 16) | 0x10
                self.zip.writestr(info, b"")

    def add_bytes(self, name, data, mode):
        self._folder(name)
        info = zipfile.ZipInfo(name, FIXED_DATE)
        info.create_system = 3
        info.external_attr = (0o100000 | mode) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        self.zip.writestr(info, data)

    def add_tree(self, source, prefix, skip=()):
        for path in sorted(source.rglob("*")):
            relative = path.relative_to(source)
            if any(relative.parts[: len(s)] == s for s in skip) or not path.is_file():
                continue
            mode = 0o755 if os.access(path, os.X_OK) else 0o644
            self.add_bytes(f"{prefix}/{relative.as_posix()}", path.read_bytes(), mode)

    def close(self):
        self.zip.close()


def voice_folders(models):
    """(id, folder, is default) of every voice under Refer_audio and RVC."""
    for parent in (models / "Sorelvian_Voice_Model" / "Refer_audio", models / "RVC"):
        if not parent.is_dir():
            continue
        for folder in sorted(p for p in parent.iterdir() if p.is_dir()):
            try:
                definition = json.loads((folder / "voice.json").read_text(encoding="utf-8"))
            except (OSError, ValueError):
                definition = {}
            yield folder.name, folder, definition.get("type") == "default"


def build(out, server_dir):
    models = server_dir / "01_Model"
    base = models / "Sorelvian_Voice_Model"
    text_nor = models / "text_nor_model"
    for needed in (base / "config.json", base / "model.safetensors", text_nor / "config.json",
                   text_nor / "model.safetensors-00001-of-00001.safetensors"):
        if not needed.is_file():
            raise SystemExit(f"build_archives: missing {needed}")
    out.mkdir(parents=True, exist_ok=True)
    built = []

    python = Archive(out / "python.zip")
    python.add_bytes("python/python", LAUNCHER.encode(), 0o755)
    python.close()
    built.append("python.zip")

    voices = list(voice_folders(models))
    further = [(vid, folder) for vid, folder, default in voices if not default]
    base_archive = Archive(out / "Sorelvian_Voice_Model.zip")
    base_archive.add_tree(
        base, "01_Model/Sorelvian_Voice_Model",
        skip=[("Refer_audio", vid) for vid, folder in further if folder.parent.parent == base])
    base_archive.close()
    built.append("Sorelvian_Voice_Model.zip")

    text_archive = Archive(out / "text_nor_model.zip")
    text_archive.add_tree(text_nor, "01_Model/text_nor_model")
    text_archive.close()
    built.append("text_nor_model.zip")

    for vid, folder in further:
        archive = Archive(out / f"{vid}.zip")
        archive.add_tree(folder, folder.relative_to(server_dir).as_posix())
        archive.close()
        built.append(f"{vid}.zip")
    return built


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, type=Path, help="folder for the archives")
    parser.add_argument("--server-dir", type=Path, default=DEFAULT_SERVER_DIR,
                        help="the reference server's folder holding 01_Model")
    options = parser.parse_args()
    for name in build(options.out, options.server_dir):
        print(options.out / name)


if __name__ == "__main__":
    sys.exit(main())
