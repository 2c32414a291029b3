"""End to end: the page as a user meets it, in the real program under Xvfb, driven through
WebKitWebDriver. With the runtime and the models present the main screen shows and reaches a
ready speech server; on a first run the set-up wizard fetches the three parts from an archive
server on 127.0.0.1 and hands over to the main screen; a failed download can be left, which ends
the program. Screenshots of the main screen and of each wizard phase go to the artefacts.

    test_page.py --program build/sorelvian --first-run-program build/tests/sorelvian_e2e
                 --resources build/resources --artifacts DIR
"""

import os
import re
import shutil
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (  # noqa: E402
    ARCHIVES, FakeNvidiaSmi, ProgramTest, descendants, process_table, run_module,
    set_up_surroundings, tear_down_surroundings, wait_for)
from webdriver import WebDriverError  # noqa: E402

OPTIONS = None

STARTING = "Hệ thống đang khởi động..."
READY = "Hệ thống sẵn sàng"
START_SETUP = "Bắt đầu thiết lập AI Engine"
# The three missing parts as the wizard lists them before it starts, and the title of each
# while it is fetched.
MISSING_PARTS = ("Bước 1: Môi trường chạy AI (Python Runtime) - Chưa cài đặt (~300MB)",
                 "Bước 2: Giọng đọc AI Tiếng Việt mặc định - Chưa cài đặt (~150MB)",
                 "Bước 3: Mô hình chuẩn hóa văn bản LLM - Chưa cài đặt (~350MB)")
STEP_TITLES = ("Tải và cài đặt Môi trường Python Runtime (~300MB)...",
               "Tải và giải nén Mô hình AI Sorelvian (~150MB - 2.5GB)...",
               "Tải và giải nén Mô hình chuẩn hóa văn bản LLM (~350MB - 4.5GB)...")

# Keys as the protocol names them.
F5 = "\ue035"
CONTROL = "\ue009"
SHIFT = "\ue008"


def setUpModule():
    set_up_surroundings(OPTIONS)


tearDownModule = tear_down_surroundings


def shown_percent(text):
    """The percent the wizard's progress line shows; -1 without one."""
    found = re.search(r"Tiến trình\s+(\d+)%", text)
    return int(found.group(1)) if found else -1


class MainScreen(ProgramTest):
    def test_status_bar_reaches_ready_load_figures_change_and_the_page_stays(self):
        folder = tempfile.mkdtemp(prefix="sorelvian-e2e-tools-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        # A GPU whose load the test sets: the machine's own CPU figure may hold still, at 100%
        # on a busy machine.
        gpu = FakeNvidiaSmi(folder, utilization=7)
        program = self.start(OPTIONS.program, "main-screen", env={"PATH": gpu.path()})
        # The server is only being started while the first poll is still 1.5 s away.
        program.wait_for_text(STARTING)
        program.wait_for_text(READY, 90)
        self.assertNotIn(STARTING, program.text())
        self.assertRegex(program.text(), r"CPU \d+%")
        self.screenshot(program, "main-screen")

        session = program.session
        session.execute("""
          window.__marker = 'still here';
          window.__seen = { keys: [], menus: [] };
          addEventListener('keydown', (e) => window.__seen.keys.push([e.key, e.defaultPrevented]));
          addEventListener('contextmenu', (e) => window.__seen.menus.push(e.defaultPrevented));""")
        session.perform({"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": F5}, {"type": "keyUp", "value": F5},
            {"type": "keyDown", "value": CONTROL},
            {"type": "keyDown", "value": "r"}, {"type": "keyUp", "value": "r"},
            {"type": "keyDown", "value": SHIFT},
            {"type": "keyDown", "value": "R"}, {"type": "keyUp", "value": "R"},
            {"type": "keyUp", "value": SHIFT}, {"type": "keyUp", "value": CONTROL}]})
        width, height = session.execute("return [innerWidth, innerHeight]")
        session.perform({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                         "actions": [
                             {"type": "pointerMove", "x": width // 2, "y": height // 2,
                              "origin": "viewport"},
                             {"type": "pointerDown", "button": 2},
                             {"type": "pointerUp", "button": 2}]})

        # Sampled every 2 s: the new load shows at a later poll. A reload that the keys had
        # started would have brought a new document by then.
        wait_for(lambda: "GPU 7%" in program.text(), "the GPU's first figure")
        gpu.set_utilization(63)
        wait_for(lambda: "GPU 63%" in program.text(), "the GPU's new figure")
        self.assertEqual(session.execute("return window.__marker"), "still here")
        seen = session.execute("return window.__seen")
        self.assertEqual([key for key in seen["keys"] if key[0] not in ("Control", "Shift")],
                         [["F5", True], ["r", True], ["R", True]])
        # The page took the menu's event for itself: no menu opens.
        self.assertEqual(seen["menus"], [True])


def process_reading(pids, ending):
    """The first of the processes whose command line has an argument that ends with the text."""
    for candidate in pids:
        try:
            with open(f"/proc/{candidate}/cmdline", "rb") as cmdline:
                arguments = cmdline.read().split(b"\0")
        except OSError:
            continue
        if any(argument.endswith(ending.encode()) for argument in arguments):
            return candidate
    return None


def open_files(pid):
    """What each descriptor of the process refers to, by number. A running program opens and
    closes descriptors all the time: one closed between the listing and its reading is left
    out."""
    folder = f"/proc/{pid}/fd"
    files = {}
    for fd in os.listdir(folder):
        try:
            files[int(fd)] = os.readlink(os.path.join(folder, fd))
        except FileNotFoundError:
            pass
    return files


def gone(pid):
    return all(state in "ZX" for found, _, state in process_table() if found == pid)


class ServerChild(ProgramTest):
    def test_the_server_holds_nothing_of_the_program_and_ends_when_the_program_is_killed(self):
        program = self.start(OPTIONS.program, "killed-program")
        program.wait_for_text(READY, 90)
        family = descendants(program.driver.pid)
        server = process_reading(family, "04_src/server.py")
        shell = next(pid for pid in family
                     if os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(OPTIONS.program))
        self.assertIsNotNone(server)

        files = open_files(server)
        self.assertEqual(files[0], "/dev/null")
        self.assertTrue(files[1].endswith("/quelto_server.log"), files)
        self.assertEqual(files[2], files[1])
        # Past the standard streams only the server's own sockets: none of the program's
        # (its asset server's socket among them), no file a library of the program opened.
        own = {target for fd, target in files.items() if fd > 2}
        self.assertTrue(all(target.startswith("socket:[") for target in own), files)
        self.assertFalse(own & set(open_files(shell).values()), files)

        os.kill(shell, signal.SIGKILL)
        wait_for(lambda: gone(server), "the server to end with the program")


# A runtime whose server answers its first /health request, writes two lines to its log and
# dies: every start of it is up for a moment only.
DYING_RUNTIME = """#!/bin/sh
exec /usr/bin/python3 -c '
import http.server, sys
class Health(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200); self.send_header("Content-Length", "0"); self.end_headers()
    def log_message(self, *args): pass
server = http.server.HTTPServer(("127.0.0.1", 7787), Health)
print("voice model loaded", flush=True)
server.handle_request()
print("CUDA out of memory", file=sys.stderr, flush=True)
sys.exit(3)
'
"""


def servers_of(program):
    return [pid for pid in descendants(program.driver.pid)
            if process_reading([pid], "04_src/server.py")]


def log_of(program):
    with open(os.path.join(program.home.app_data_folder, "quelto_server.log"),
              encoding="utf-8", errors="replace") as file:
        return file.read()


class ServerRestart(ProgramTest):
    def test_a_server_killed_while_the_page_is_up_is_back_to_ready_by_itself(self):
        program = self.start(OPTIONS.program, "server-restart")
        program.wait_for_text(READY, 90)
        [server] = servers_of(program)

        os.kill(server, signal.SIGKILL)
        # Reaped at once: no zombie is left.
        wait_for(lambda: all(pid != server for pid, _, _ in process_table()),
                 "the killed server to be reaped")
        restarted = wait_for(lambda: [pid for pid in servers_of(program) if pid != server],
                             "a new server", 60)
        self.assertEqual(len(restarted), 1)
        # Ready again through the page's own polling, the log of both starts kept.
        wait_for(lambda: program.invoke("tts_health")[1]["server_ready"], "the new server", 90)
        program.wait_for_text(READY, 30)
        self.assertEqual(log_of(program).count("[server] espeak-ng:"), 2)
        self.screenshot(program, "server-restarted")

    def test_a_server_that_keeps_dying_ends_in_the_error_with_its_last_log_lines(self):
        home_tools = tempfile.mkdtemp(prefix="sorelvian-e2e-runtime-")
        self.addCleanup(shutil.rmtree, home_tools, ignore_errors=True)
        runtime = os.path.join(home_tools, "python")
        with open(runtime, "w") as file:
            file.write(DYING_RUNTIME)
        os.chmod(runtime, 0o755)
        program = self.start(OPTIONS.program, "server-failed", env={"QUELTO_PYTHON": runtime})
        # The first start and three restarts, 2, 4 and 8 s apart.
        program.wait_for_text("Lỗi kết nối hệ thống", 120)
        self.assertIn("Lỗi hệ thống", program.text())
        self.screenshot(program, "server-failed")

        program.click_button("Nhấn để xem chi tiết lỗi")
        program.wait_for_text("Chi tiết lỗi hệ thống")
        shown = program.text()
        self.assertIn("Đã khởi động lại 3 lần trong 5 phút; không thử lại nữa.", shown)
        self.assertIn("quelto_server.log:", shown)
        self.assertIn("voice model loaded\nCUDA out of memory", shown)
        self.screenshot(program, "server-failed-details")
        self.assertEqual(log_of(program).count("voice model loaded"), 4)


class FirstRun(ProgramTest):
    def test_the_wizard_fetches_the_three_parts_and_hands_over_to_a_ready_server(self):
        # Each archive comes in five slices 400 ms apart, each pause longer than the program's
        # time between two progress reports, and the last slice only once the test has seen a
        # download under way.
        program, archives = self.start_first_run("first-run-wizard", slices=5, delay_ms=400,
                                                 held=True)
        program.wait_for_text(START_SETUP)
        shown = program.text()
        for text in ("Các thành phần cần thiết lập:", "Môi trường", "Giọng nói AI", "Chuẩn hóa LLM",
                     *MISSING_PARTS):
            self.assertIn(text, shown)
        self.screenshot(program, "wizard-idle")

        program.record_texts()
        program.click_button(START_SETUP)
        wait_for(lambda: 0 < shown_percent(program.text()) < 100, "a download under way")
        self.screenshot(program, "wizard-running")
        archives.release()
        # Shown only in the completed phase: the log says "Thiết lập thành công!" after each part.
        program.wait_for_text("Đang khởi chạy Sorelvian AI...", 60)
        self.assertIn("Thiết lập thành công!", program.text())
        self.screenshot(program, "wizard-completed")
        program.wait_for_text(READY, 90)
        self.screenshot(program, "first-run-main-screen")

        shown = program.recorded_texts()
        for title in STEP_TITLES:
            self.assertTrue(any(title in text for text in shown), title)
        self.assertTrue(any("\nGiải nén: " in text for text in shown), "no unpacked entry shown")

    def test_a_failed_download_shows_the_commands_text_and_leaving_ends_the_program(self):
        program = self.start_first_run("first-run-failure", missing=[ARCHIVES[1]])[0]
        program.wait_for_text(START_SETUP)
        program.click_button(START_SETUP)
        program.wait_for_text("Không thể thiết lập AI Engine", 60)
        self.assertIn("Server trả mã lỗi: 404 Not Found", program.text())
        self.screenshot(program, "wizard-error")
        try:
            program.click_button("Hủy bỏ & Thoát")
        except WebDriverError:
            pass  # the program may end before the driver has answered the click
        wait_for(lambda: not program.running(), "the program to end")


if __name__ == "__main__":
    run_module(__name__, "program", "first-run-program", "resources", "artifacts")
