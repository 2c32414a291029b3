"""End to end: the main road of the page in the real program under Xvfb with the reference
speech server. A typed sentence is generated in each of the five formats, heard and listed with
its waveform; two scheduled jobs run as a batch; a deleted row stays gone from disk and list; the
folder button asks the file manager (a stand-in on a private session bus) over D-Bus; and a voice
that is not installed is downloaded from an archive server on 127.0.0.1. Screenshots of the
library with a playing row and of the panel during the voice download go to the artefacts.

    test_library.py --first-run-program build/tests/sorelvian_e2e --resources build/resources
                    --artifacts DIR
"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from webdriver import ELEMENT  # noqa: E402
from harness import (  # noqa: E402
    SOURCE_DIR, ArchiveServer, ProgramTest, helper_python, run_module,
    set_up_surroundings, tear_down_surroundings, wait_for, xpath_literal)

OPTIONS = None

READY = "Hệ thống sẵn sàng"
GENERATE = "TẠO GIỌNG NÓI"
# Several sentences, so that the server reports each while the status bar can show it.
SENTENCE = ("Xin chào các bạn, hôm nay trời rất đẹp. Chúng ta cùng nhau đi dạo quanh hồ. "
            "Buổi chiều gió thổi nhẹ và mát. Tối nay cả nhà sẽ ăn cơm cùng nhau.")
# What the reference server says while it synthesises.
SERVER_PROGRESS = ("Đang chuẩn bị văn bản...", "Đang tổng hợp giọng nói", "Đang ghép file âm thanh...")
# The content types of the formats, for asking the web view whether it can play them.
CONTENT_TYPES = {"wav": "audio/wav", "mp3": "audio/mpeg", "flac": "audio/flac",
                 "m4a": 'audio/mp4; codecs="mp4a.40.2"', "ogg": 'audio/ogg; codecs="vorbis"'}
FORMATS = (("wav", "WAV (Lossless)"), ("mp3", "MP3 (Nén)"), ("flac", "FLAC (Nén Lossless)"),
           ("m4a", "M4A (AAC, Web)"), ("ogg", "OGG (Vorbis, Mở)"))
# The voice the layout lacks; its archive is one of tools/build_archives.py's.
MISSING_VOICE = "Sorelvian_central_voice_01"
MISSING_VOICE_NAME = "Giọng Miền Trung 01"

# Every audio element the page starts, so that the test can watch the one playing, and
# whether it has started to play.
WATCH_PLAYERS = """
const play = HTMLMediaElement.prototype.play;
window.__players = [];
HTMLMediaElement.prototype.play = function () {
  if (!window.__players.includes(this)) {
    window.__players.push(this);
    this.addEventListener('playing', () => { this.__played = true; });
  }
  return play.call(this);
};
"""
PLAYER = """
const player = window.__players[window.__players.length - 1];
return player ? {played: !!player.__played, paused: player.paused, src: player.src,
                 position: player.currentTime, duration: player.duration,
                 seeking: player.seeking} : null;
"""
# Moves the last player to the middle of its file.
SEEK_TO_MIDDLE = """
const player = window.__players[window.__players.length - 1];
player.currentTime = player.duration / 2;
"""
BARS = """
const area = document.querySelector('[data-testid=waveform]');
return area ? [...area.children].map((bar) => parseInt(bar.style.height, 10)) : null;
"""
ROWS = """
return [...document.querySelectorAll('[data-testid=audio-row]')].map(
  (row) => [...row.children].map((cell) => cell.innerText.trim()));
"""
# The combobox of an accessible name (its aria-label, or the text of what labels it).
COMBOBOX = """
const name = arguments[0];
const labelled = (box) => (box.getAttribute('aria-labelledby') || '').split(' ').some(
  (id) => document.getElementById(id)?.textContent.trim() === name);
return [...document.querySelectorAll('[role=combobox]')].find(
  (box) => box.getAttribute('aria-label') === name || labelled(box) ||
           [...(box.labels || [])].some((label) => label.textContent.trim() === name)) || null;
"""
# The machine has no sound card or sound server: the web view's player is to play into
# GStreamer's stand-in sink at once, rather than after the audio sinks that fail to connect.
NO_SOUND_CARD = "pulsesink:NONE,jackaudiosink:NONE,oss4sink:NONE,osssink:NONE"

FALLBACK_CYCLE = [25, 35, 45, 55, 65, 75, 85, 95, 85, 75, 65, 55, 45, 35, 25,
                  30, 40, 50, 60, 70, 80, 90, 80, 70, 60, 50, 40, 30]
FALLBACK = FALLBACK_CYCLE * 5


def setUpModule():
    set_up_surroundings(OPTIONS)


tearDownModule = tear_down_surroundings


class FileManager:
    """The stand-in file manager on the surroundings' session bus, which logs ShowItems."""

    def __init__(self, bus, folder):
        self.log_path = os.path.join(folder, "show-items.jsonl")
        self.process = subprocess.Popen(
            [helper_python(), os.path.join(SOURCE_DIR, "tests", "support", "file_manager_double.py"),
             "--log", self.log_path],
            env={**os.environ, "DBUS_SESSION_BUS_ADDRESS": bus.address}, stdout=subprocess.PIPE)
        if self.process.stdout.readline().strip() != b"READY":
            self.close()
            raise RuntimeError("the stand-in file manager did not take its name")

    def show_items_calls(self):
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path, encoding="utf-8") as log:
            return [json.loads(line) for line in log]

    def close(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


class LayoutWithoutAVoice:
    """The tests' variant of the program beside resources whose models lack MISSING_VOICE while
    its server scripts are linked from the build: the server, which reads its voices beside its
    real scripts, offers the voice, and the program, which checks its own resources and data
    folder, finds it not installed until its archive is unpacked there."""

    def __init__(self, variant, resources):
        self.root = tempfile.mkdtemp(prefix="sorelvian-e2e-library-")
        app = os.path.join(self.root, "app")
        server = os.path.join(app, "resources", "99_audio_generation")
        os.makedirs(server)
        self.program = os.path.join(app, "sorelvian")
        shutil.copy2(variant, self.program)
        built = os.path.join(resources, "99_audio_generation")
        os.symlink(os.path.join(built, "04_src"), os.path.join(server, "04_src"))
        shutil.copytree(os.path.join(built, "01_Model"), os.path.join(server, "01_Model"),
                        ignore=shutil.ignore_patterns(MISSING_VOICE))

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Library(ProgramTest):
    def setUp(self):
        layout = LayoutWithoutAVoice(self.surroundings.first_run_program, self.surroundings.resources)
        self.addCleanup(layout.remove)
        # Each archive body in twenty slices 150 ms apart, each pause about half the program's
        # time between two progress reports, and the last slice only once the test has seen
        # the voice download under way.
        self.archives = ArchiveServer(self.surroundings.archive_dir, slices=20, delay_ms=150,
                                      held=True)
        self.addCleanup(self.archives.close)
        self.file_manager = FileManager(self.surroundings.bus, layout.root)
        self.addCleanup(self.file_manager.close)
        self.program = self.start(layout.program, "library", env={
            "SORELVIAN_TEST_ARCHIVE_PORT": str(self.archives.port),
            "GST_PLUGIN_FEATURE_RANK": NO_SOUND_CARD})
        self.program.session.execute(WATCH_PLAYERS)
        self.program.wait_for_text(READY, 90)

    # ---- what the user does ----

    def type_text(self, text):
        session = self.program.session
        [editor] = session.find_elements("//*[@role='textbox']")
        session.click(editor)
        session.command("POST", f"/element/{editor}/value", {"text": text})
        wait_for(lambda: text in self.program.text(), "the typed text")

    def choose(self, combobox, option):
        session = self.program.session
        box = session.execute(COMBOBOX, combobox)
        self.assertIsNotNone(box, combobox)
        session.click(box[ELEMENT])
        literal = xpath_literal(option)
        found = wait_for(lambda: session.find_elements(
            f"//*[@role='option' and contains(normalize-space(.), {literal})]"), option)
        session.click(found[0])

    def rows(self):
        """The cells' texts of each row: [tick, name, text, voice, length, format, date, ""]."""
        return self.program.session.execute(ROWS)

    def click_in_row(self, index, label):
        """Clicks what is named label in the row at index (from 0, top down)."""
        session = self.program.session
        literal = xpath_literal(label)
        found = session.find_elements(
            f"(//*[@data-testid='audio-row'])[{index + 1}]//*[@aria-label={literal}]")
        self.assertEqual(len(found), 1, (index, label))
        # In the middle of the list, clear of its sticky heading.
        session.execute("arguments[0].scrollIntoView({ block: 'center' })", {ELEMENT: found[0]})
        session.click(found[0])

    def files_named(self, name):
        home = glob.escape(self.program.home.root)
        return glob.glob(os.path.join(home, "Documents", "**", glob.escape(name)), recursive=True)

    # ---- the tests ----

    def test_generate_schedule_batch_delete_show_and_download_a_voice(self):
        program = self.program
        self.type_text(SENTENCE)
        for format_value, format_label in FORMATS:
            with self.subTest(format=format_value):
                self.generate_and_hear(format_value, format_label)

        self.schedule_twice_and_run_as_batch()
        self.delete_a_row_for_good()
        self.show_a_file_in_its_folder()
        self.download_the_missing_voice()
        self.assertTrue(program.running())

    def generate_and_hear(self, format_value, format_label):
        program = self.program
        self.choose("Định dạng Audio", format_label)
        before = {row[1] for row in self.rows()}
        program.record_texts()
        program.click_button(GENERATE)
        # A rescan of the synthesis's own events may also list the file it converts from.
        wait_for(lambda: self.rows() and self.rows()[0][5] == format_value.upper()
                 and self.rows()[0][1] not in before, f"a new {format_value} row at the top", 90)
        name = self.rows()[0][1]
        self.assertTrue(name.endswith("." + format_value), name)
        shown = program.recorded_texts()
        self.assertTrue(any(said in text for text in shown for said in SERVER_PROGRESS),
                        "the server's progress messages in the status bar")
        self.assertEqual(len(self.files_named(name)), 1, name)
        if not program.session.execute("return new Audio().canPlayType(arguments[0])",
                                       CONTENT_TYPES[format_value]):
            self.skipTest(f"this WebKit's GStreamer has no decoder for {format_value}")

        # Playing: the page started the new file and the player took it up. Whether its clock
        # then runs is the media stack's: WebKit's player on this machine's stand-in audio sink
        # now and then stands at "waiting" with the whole file buffered. Moved to the middle, it
        # stands there, still playing as far as the page is concerned.
        player = lambda: program.session.execute(PLAYER)  # noqa: E731
        in_url = urllib.parse.quote(name, safe="")
        started = wait_for(lambda: (lambda p: p and in_url in p["src"] and p["played"] and p)(
            player()), "the new file to play")
        self.assertFalse(started["paused"], started)
        self.assertIn(f"Phát: {name}", program.text())
        program.session.execute(SEEK_TO_MIDDLE)
        moved = wait_for(lambda: (lambda p: not p["seeking"] and p)(player()),
                         "the seek to the middle")
        self.assertGreaterEqual(moved["position"], started["duration"] / 2 - 0.01, moved)
        self.assertLessEqual(moved["position"], started["duration"], moved)
        self.assertEqual(moved["src"], started["src"])
        self.assertFalse(moved["paused"], moved)

        bars = wait_for(lambda: (lambda b: b and b != FALLBACK and b)(
            program.session.execute(BARS)), "the file's own waveform")
        self.assertEqual(len(bars), 140)
        self.assertTrue(all(15 <= height <= 95 for height in bars), bars)
        if format_value == "wav":
            self.screenshot(program, "library_playing")

    def job_folders(self):
        """The numbers of today's job folders in the output folder."""
        pattern = os.path.join(glob.escape(self.program.home.root), "Documents", "*",
                               time.strftime("%Y-%m-%d") + "_Audio_*")
        return {int(folder.rsplit("_", 1)[1]) for folder in glob.glob(pattern)}

    def job_rows(self):
        return [index for index, row in enumerate(self.rows()) if row[4] == "--"]

    def schedule_twice_and_run_as_batch(self):
        program = self.program
        before = self.job_folders()
        for count in (1, 2):
            program.click_button("Lên lịch")
            wait_for(lambda: len(self.job_rows()) == count, f"scheduled job {count}")
        made = sorted(self.job_folders() - before)
        self.assertEqual(len(made), 2, made)
        self.assertEqual(made[1], made[0] + 1, made)

        for index in self.job_rows():
            name = self.rows()[index][1]
            self.click_in_row(index, f"Chọn {name}")
        program.click_button("Tạo theo danh sách")
        wait_for(lambda: not self.job_rows(), "both jobs to become audio rows", 120)
        self.assertEqual(len(self.rows()), len(FORMATS) + 2)

    def delete_a_row_for_good(self):
        program = self.program
        name = self.rows()[-1][1]
        [path] = self.files_named(name)
        self.click_in_row(len(self.rows()) - 1, "Xóa file")
        wait_for(lambda: not os.path.exists(path), "the file to leave the disk")
        # The row goes once the page has the command's reply, a moment after the file.
        wait_for(lambda: name not in [row[1] for row in self.rows()], "the row to leave the list")
        # Scheduling rescans the output folder.
        program.click_button("Lên lịch")
        wait_for(lambda: len(self.job_rows()) == 1, "the rescan after scheduling")
        self.assertNotIn(name, [row[1] for row in self.rows()])

    def show_a_file_in_its_folder(self):
        index = next(index for index, row in enumerate(self.rows()) if row[4] != "--")
        name = self.rows()[index][1]
        [path] = self.files_named(name)
        self.click_in_row(index, "Mở thư mục chứa file")
        calls = wait_for(self.file_manager.show_items_calls, "ShowItems on the session bus")
        self.assertEqual(len(calls), 1)
        [uri] = calls[0]["uris"]
        self.assertTrue(uri.startswith("file:///") and uri.endswith("/" + name.replace(" ", "%20")),
                        uri)
        self.assertTrue(os.path.exists(path))

    def download_the_missing_voice(self):
        program = self.program
        self.choose("Chọn Giọng Nói", MISSING_VOICE_NAME)
        program.wait_for_text("TẢI GIỌNG NÓI", 20)
        program.record_texts()
        program.click_button("TẢI GIỌNG NÓI")
        wait_for(lambda: any(int(percent) > 0 for percent in
                             re.findall(r"Đang tải (\d+)%", program.text())),
                 "the download's percent on the button")
        self.screenshot(program, "voice_download")
        self.archives.release()
        generate = f"//button[normalize-space(.)={xpath_literal(GENERATE)}]"
        wait_for(lambda: program.session.find_elements(generate),
                 "the generate button in its place")
        installed = os.path.join(program.home.app_data_folder, "01_Model", "Sorelvian_Voice_Model",
                                 "Refer_audio", MISSING_VOICE, "voice.json")
        self.assertTrue(os.path.exists(installed))
        # The button counted the download up from 0 before the generate button came back.
        percents = [int(found) for text in program.recorded_texts()
                    for found in re.findall(r"Đang tải (\d+)%", text)]
        self.assertEqual(percents[0], 0, percents)
        self.assertGreater(max(percents), 0, percents)


if __name__ == "__main__":
    run_module(__name__, "first-run-program", "resources", "artifacts")
