"""The voice catalogue: which definitions count, which root wins, the order, and the voices
that ship with the program checked against the installed espeak-ng."""

import json
import tempfile
import unittest
from pathlib import Path

from server_support import SERVER_DIR, SOUTH_MALE, write_voice

import espeak
import voices


class CatalogTest(unittest.TestCase):
    def setUp(self):
        self._folder = tempfile.TemporaryDirectory()
        self.addCleanup(self._folder.cleanup)
        self.first = Path(self._folder.name) / "first"
        self.second = Path(self._folder.name) / "second"
        self.logged = []
        self.catalog = voices.VoiceCatalog([self.first, self.second], log=self.logged.append)

    def test_definitions_that_do_not_count_are_skipped_and_logged(self):
        cases = {
            "no_name": {**SOUTH_MALE, "name": None},
            "blank_name": {**SOUTH_MALE, "name": "  "},
            "details_not_text": {**SOUTH_MALE, "details": 5},
            "type_not_text": {**SOUTH_MALE, "type": 3},
            "pitch_too_high": {**SOUTH_MALE, "pitch": 100},
            "pitch_fraction": {**SOUTH_MALE, "pitch": 40.5},
            "pitch_bool": {**SOUTH_MALE, "pitch": True},
            "speed_too_low": {**SOUTH_MALE, "speed": 79},
            "not_vietnamese": {**SOUTH_MALE, "espeak_voice": "en"},
            "option_injection": {**SOUTH_MALE, "espeak_voice": "-w /tmp/x"},
            "not_an_object": b"[1, 2]",
            "not_json": b"{name",
            "not_utf8": b'{"name": "\xff"}',
        }
        refused = [write_voice(self.first, voice_id, definition)
                   for voice_id, definition in cases.items()]
        write_voice(self.first, "good", SOUTH_MALE)
        (self.first / "01_Model" / "RVC").mkdir(parents=True)
        (self.first / "01_Model" / "RVC" / "stray_file").write_text("not a voice folder")
        refused.append(self.first / "01_Model" / "RVC" / "no_definition")
        refused[-1].mkdir()

        self.assertEqual([v.id for v in self.catalog.voices()], ["good"])
        self.assertEqual(len(self.logged), len(refused))
        for folder in refused:
            self.assertTrue(any(f"{folder}:" in line for line in self.logged), folder.name)

    def test_the_first_root_wins_and_reference_audio_comes_before_rvc(self):
        write_voice(self.first, "shared", {**SOUTH_MALE, "name": "from first"})
        write_voice(self.second, "shared", {**SOUTH_MALE, "name": "from second"})
        write_voice(self.first, "both", {**SOUTH_MALE, "name": "reference"})
        write_voice(self.first, "both", {**SOUTH_MALE, "name": "rvc"}, rvc=True)
        write_voice(self.second, "only_second", SOUTH_MALE, rvc=True)
        # A broken definition in the first root leaves the id to the next one.
        write_voice(self.first, "fixed_later", {**SOUTH_MALE, "pitch": -1})
        write_voice(self.second, "fixed_later", {**SOUTH_MALE, "name": "working"})

        found = {v.id: v for v in self.catalog.voices()}
        self.assertEqual(found["shared"].name, "from first")
        self.assertEqual((found["both"].name, found["both"].has_rvc), ("reference", False))
        self.assertTrue(found["only_second"].has_rvc)
        self.assertEqual(found["fixed_later"].name, "working")

    def test_default_voices_come_first_then_by_id_and_type_may_be_absent(self):
        write_voice(self.first, "b_extra", {**SOUTH_MALE, "type": "regional"})
        write_voice(self.first, "z_default", SOUTH_MALE)
        untyped = {k: v for k, v in SOUTH_MALE.items() if k != "type"}
        write_voice(self.second, "a_untyped", untyped)

        listed = self.catalog.voices()
        self.assertEqual([v.id for v in listed], ["z_default", "a_untyped", "b_extra"])
        self.assertEqual(listed[1].to_json(),
                         {"id": "a_untyped", "name": "Nam Miền Nam", "details": "Giọng Nam",
                          "has_rvc": False, "type": None})

    def test_a_voice_unpacked_while_running_is_found_at_once(self):
        self.assertIsNone(self.catalog.find("new_voice"))
        write_voice(self.second, "new_voice", SOUTH_MALE)
        self.assertEqual(self.catalog.find("new_voice").engine_settings(),
                         {"espeak_voice": "vi-vn-x-south+m3", "pitch": 40, "speed": 165})

    def test_model_roots_put_the_environment_root_first(self):
        server_dir = Path("/srv/99_audio_generation")
        self.assertEqual(voices.model_roots("/data/app", server_dir), [Path("/data/app"), server_dir])
        self.assertEqual(voices.model_roots("", server_dir), [server_dir])
        self.assertEqual(voices.model_roots(None, server_dir), [server_dir])
        self.assertEqual(voices.model_roots(str(server_dir), server_dir), [server_dir])


class ShippedVoicesTest(unittest.TestCase):
    """The model folders that ship with the program give a working default on a fresh machine."""

    def test_the_pages_two_default_voices_are_offered_first(self):
        listed = [v.to_json() for v in voices.VoiceCatalog([SERVER_DIR]).voices()]
        self.assertEqual(listed[:2], [
            {"id": "Sorelvian_comnon_voice_01", "name": "Giọng Phổ Thông 01",
             "details": "Giọng Nam - Miền Nam", "has_rvc": False, "type": "default"},
            {"id": "Sorelvian_comnon_voice_02", "name": "Giọng Phổ Thông 02",
             "details": "Giọng Nữ - Miền Bắc", "has_rvc": False, "type": "default"},
        ])

    def test_every_shipped_voice_uses_an_installed_espeak_voice(self):
        engine = espeak.load_engine()
        installed = espeak.installed_voices(engine)
        shipped = voices.VoiceCatalog([SERVER_DIR]).voices()
        self.assertEqual({espeak.base_voice(v.espeak_voice) for v in shipped},
                         set(espeak.VIETNAMESE_VOICES))
        for voice in shipped:
            self.assertIn(espeak.base_voice(voice.espeak_voice), installed, voice.id)

    def test_the_shipped_models_pass_the_programs_layout_test(self):
        models = SERVER_DIR / "01_Model"
        for folder, weights in (("Sorelvian_Voice_Model", "model.safetensors"),
                                ("text_nor_model", "model.safetensors-00001-of-00001.safetensors")):
            self.assertTrue((models / folder / "config.json").is_file(), folder)
            data = (models / folder / weights).read_bytes()
            # A valid safetensors file: a little-endian header length, then that much JSON.
            length = int.from_bytes(data[:8], "little")
            self.assertEqual(len(data), 8 + length, folder)
            self.assertIn("__metadata__", json.loads(data[8:]))


if __name__ == "__main__":
    unittest.main()
