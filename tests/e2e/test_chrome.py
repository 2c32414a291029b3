"""End to end: the window's own title bar and its dialogs in the real program under Xvfb, driven
through WebKitWebDriver. The program is the tests' variant laid out as an install folder, so its
update checks stay on this machine. Dragging the bar moves the window, its buttons minimise,
maximise, restore and close it (the close saves the window state); the about dialog shows the
version and the settings dialog one card per device, with a GPU that a stand-in nvidia-smi
reports. A manifest on 127.0.0.1 offers 1.3.1, signed at test time by a key made at test time
(tools/sign-release.py): the update dialog opens by itself, "Cập nhật ngay" shows the download's
percent, and the program restarts into the new version; a manifest without a build for this
platform is refused by the check on demand, and a tampered signature by the install, which
leaves the old version in place. Screenshots of the bar and of the dialogs go to the artefacts.

    test_chrome.py --program build/tests/sorelvian_e2e --resources build/resources
                   --artifacts DIR
"""

import base64
import ctypes
import itertools
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (  # noqa: E402
    FIRST_RUN_WINDOW, SCREEN, SOURCE_DIR, ArchiveServer, FakeNvidiaSmi, ProgramTest, free_port,
    helper_python, process_table, run_module, set_up_surroundings,
    tear_down_surroundings, wait_for)
from webdriver import ELEMENT, WebDriverError  # noqa: E402

OPTIONS = None

ESCAPE = "\ue00c"

SIGN_RELEASE = os.path.join(SOURCE_DIR, "tools", "sign-release.py")
NEXT_VERSION = "1.3.1"
RELEASE_NOTES = "Đọc số và ngày tháng tự nhiên hơn\nSửa lỗi khi xuất file MP3"

CARDS = "//div[@role='dialog']//button[@data-no-drag]"

# The presses of the primary button that the page has taken so far, counted from the first
# call; a press of another button may still be on its way to the page.
COUNT_PRESSES = """
if (window.__presses === undefined) {
  window.__presses = 0;
  addEventListener('mousedown', (event) => { if (event.button === 0) window.__presses += 1; },
                   { capture: true });
}
return window.__presses;
"""

# A pulsing dot as the page draws them, and its animation's state: its play state and whether
# its time moves on over 300 ms.
ADD_PULSE = """
const dot = document.createElement('span');
dot.id = 'e2e-pulse';
dot.className = 'animate-pulse size-2 rounded-full bg-warning';
document.body.append(dot);
"""
PULSE_STATE = """
const done = arguments[arguments.length - 1];
const [animation] = document.getElementById('e2e-pulse').getAnimations();
const before = animation.currentTime;
setTimeout(() => done([animation.playState, animation.currentTime !== before]), 300);
"""


def setUpModule():
    set_up_surroundings(OPTIONS)


tearDownModule = tear_down_surroundings


def sign_release(*args):
    return subprocess.run([helper_python(), SIGN_RELEASE, *args], check=True,
                          capture_output=True, text=True).stdout


def with_version(program, version):
    """The program's bytes with the version of its built-in configuration replaced."""
    configured = b'"version": "1.3.0"'
    if program.count(configured) != 1:
        raise AssertionError("the program's configuration names its version not exactly once")
    return program.replace(configured, f'"version": "{version}"'.encode())


def write_release_archive(app, archive, version):
    """The install folder as a release archive, its program reporting version."""
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as out:
        for root, _, files in os.walk(app):
            for name in files:
                path = os.path.join(root, name)
                entry = zipfile.ZipInfo(os.path.relpath(path, app))
                entry.external_attr = (os.stat(path).st_mode & 0xFFFF) << 16
                entry.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as file:
                    data = file.read()
                if entry.filename == "sorelvian":
                    data = with_version(data, version)
                out.writestr(entry, data)


def tampered(signature):
    """A manifest's signature (base64 of the signature file) with one character of the
    signature itself changed; it stays base64 and keeps its key id."""
    lines = base64.b64decode(signature).decode().split("\n")
    line = lines[1]
    middle = len(line) // 2
    lines[1] = line[:middle] + ("A" if line[middle] != "A" else "B") + line[middle + 1:]
    return base64.b64encode("\n".join(lines).encode()).decode()


class InstallFolder:
    """The tests' variant of the program beside its resources in a throwaway folder, as an
    installation holds them. The variant reads no update manifest unless its environment names
    one, so its update checks never leave the machine."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="sorelvian-e2e-install-")
        self.app = os.path.join(self.root, "app")
        self.program = os.path.join(self.app, "sorelvian")
        try:
            os.makedirs(self.app)
            shutil.copy2(OPTIONS.program, self.program)
            shutil.copytree(OPTIONS.resources, os.path.join(self.app, "resources"),
                            ignore=shutil.ignore_patterns("__pycache__"))
        except BaseException:
            self.remove()
            raise

    def env(self):
        # The variant's download locations need a port; these tests download nothing.
        return {"SORELVIAN_TEST_ARCHIVE_PORT": str(free_port())}

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Release(InstallFolder):
    """An install folder, a key pair made for the test, and a folder served on 127.0.0.1 for
    the release archive of 1.3.1 and its manifest."""

    def __init__(self):
        super().__init__()
        try:
            keys = os.path.join(self.root, "keys")
            os.makedirs(keys)
            self.secret_key = os.path.join(keys, "release.key")
            self.pubkey = sign_release("keygen", "--secret-key", self.secret_key,
                                       "--public-key", os.path.join(keys, "release.pub")).strip()
            self.served = os.path.join(self.root, "served")
            os.makedirs(self.served)
            self.archive = os.path.join(self.served, "sorelvian-1.3.1.zip")
            write_release_archive(self.app, self.archive, NEXT_VERSION)
            self.server = ArchiveServer(self.served)
        except BaseException:
            super().remove()
            raise

    def publish(self, held=False, change=None):
        """Signs the archive and serves its manifest; change edits the manifest first. A held
        archive's download stops at half its length until release_download()."""
        url = self.server.url(os.path.basename(self.archive))
        if held:
            url += "?" + urllib.parse.urlencode({"split": os.path.getsize(self.archive) // 2,
                                                 "until": self.server.release_file("archive")})
        manifest_path = os.path.join(self.served, "update.json")
        sign_release("sign", "--secret-key", self.secret_key, "--archive", self.archive,
                     "--version", NEXT_VERSION, "--url", url, "--notes", RELEASE_NOTES,
                     "--manifest", manifest_path)
        if change:
            with open(manifest_path, encoding="utf-8") as file:
                manifest = json.load(file)
            change(manifest)
            with open(manifest_path, "w", encoding="utf-8") as file:
                json.dump(manifest, file, ensure_ascii=False)

    def release_download(self):
        self.server.release("archive")

    def env(self):
        return {"SORELVIAN_TEST_UPDATE_MANIFEST": self.server.url("update.json"),
                "SORELVIAN_TEST_UPDATE_PUBKEY": self.pubkey,
                "SORELVIAN_TEST_ARCHIVE_PORT": str(self.server.port)}

    def remove(self):
        self.server.close()
        super().remove()


def program_pid(program):
    """The program that the driver started (after a restart: the program it became)."""
    found = [pid for pid, parent, state in process_table()
             if parent == program.driver.pid and state not in "ZX"]
    return found[0] if len(found) == 1 else None


def runs_file(pid, path):
    """Whether the process executes the file now at path (not one that was replaced)."""
    try:
        return os.stat(f"/proc/{pid}/exe").st_ino == os.stat(path).st_ino
    except OSError:
        return False


def shown_percent(text):
    found = re.search(r"Đang tải và cài đặt bản cập nhật\.\.\.\s*(\d+)%", text)
    return int(found.group(1)) if found else -1


class ChromeTest(ProgramTest):
    """A program of the test's own, with the main screen shown."""

    def start_installed(self, name, env=None, install=None):
        """The program of the install folder (a new one when none is given), in a new home."""
        if install is None:
            install = InstallFolder()
            self.addCleanup(install.remove)
        program = self.start(install.program, name, env={**install.env(), **(env or {})})
        wait_for(lambda: program.session.find_elements("//button[@aria-label='Cài đặt']"),
                 "the title bar")
        # The window manager places the window after it is shown: the moves and sizes here
        # start from where it puts it.
        wait_for(lambda: program.session.window_rect() == FIRST_RUN_WINDOW,
                 "the window in its first-run place")
        return program

    def cards(self, program):
        """Each device card of the open dialog: its text and whether it is the chosen one."""
        return program.session.execute(
            "return Array.from(document.querySelectorAll('[role=dialog] button[data-no-drag]'),"
            " (card) => [card.innerText, card.getAttribute('aria-pressed')])")

    def chosen(self, program):
        return [pressed == "true" for _, pressed in self.cards(program)]

    def rect(self, program):
        rect = program.session.window_rect()
        return rect["x"], rect["y"], rect["width"], rect["height"]

    def press_escape(self, program):
        program.session.perform({"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": ESCAPE}, {"type": "keyUp", "value": ESCAPE}]})

    def drag_bar(self, program, dx, dy, button=1, follows=True):
        """A drag through the X server that starts on an empty stretch of the title bar (mouse
        button numbers as X counts them: 1 the primary, 3 the secondary). When the window is to
        follow, the pointer goes on only once the program has handed the move to the window
        manager, with the pointer where it was pressed, and the window follows it."""
        x, y, width, _ = self.rect(program)
        start = (x + width // 2, y + 20)
        pointer = self.surroundings.display.x
        pointer.move_pointer(start)
        presses = program.session.execute(COUNT_PRESSES)
        pointer.press(button)
        if follows:
            wait_for(lambda: program.session.execute(COUNT_PRESSES) > presses,
                     "the page to take the press")
            # The page asked for the move as it took the press, and the program answers the
            # page's calls in turn: once this one is answered, the move is the window manager's.
            program.invoke("plugin:window|is_maximized")
            nudges = itertools.cycle((1, 2))

            def window_follows():
                pointer.move_pointer((start[0] + next(nudges), start[1]))
                return self.rect(program)[:2] != (x, y)
            wait_for(window_follows, "the window to follow the pointer")
        steps = 10
        for step in range(1, steps + 1):
            pointer.move_pointer((start[0] + dx * step // steps, start[1] + dy * step // steps))
        pointer.release(button)

    def click_with_real_pointer(self, program, name):
        """A click of the named button through the X server, as the mouse gives it."""
        x, y, _, _ = self.rect(program)
        left, top = program.session.execute(
            "const box = arguments[0].getBoundingClientRect();"
            " return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)]",
            {ELEMENT: program.button(name)})
        pointer = self.surroundings.display.x
        pointer.move_pointer((x + left, y + top))
        pointer.press(1)
        pointer.release(1)

    def active_window(self):
        """The X window that the window manager has made the active one."""
        shown = subprocess.run(["xprop", "-display", self.surroundings.display.name, "-root",
                                "_NET_ACTIVE_WINDOW"], check=True, capture_output=True,
                               text=True).stdout
        return int(shown.rsplit(" ", 1)[1], 16)

    def show_again(self, window):
        """Maps a minimised window, which asks the window manager to show it again."""
        x = self.surroundings.display.x
        x.x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.x11.XMapWindow(x.connection, window)
        x.x11.XSync(x.connection, False)

    def is_maximized(self, program):
        return program.invoke("plugin:window|is_maximized") == ["ok", True]


class DialogsOfTheBar(ChromeTest):
    def test_about_shows_the_version_and_settings_one_card_per_device(self):
        folder = tempfile.mkdtemp(prefix="sorelvian-e2e-tools-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        program = self.start_installed("chrome-dialogs",
                                       env={"PATH": FakeNvidiaSmi(folder).path()})
        # The bar with the tooltip of the button under the pointer.
        program.session.perform({
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "x": 0, "y": 0,
                         "origin": {ELEMENT: program.button("Cài đặt")}}]})
        wait_for(lambda: program.session.find_elements("//*[@role='tooltip']"), "the tooltip")
        self.screenshot(program, "titlebar")

        program.click_button("Thông tin ứng dụng")
        program.wait_for_text("Phiên bản: 1.3.0 Beta")
        self.assertIn("Tính Năng Nổi Bật", program.text())
        self.screenshot(program, "about")
        self.press_escape(program)
        wait_for(lambda: "Thông Tin Ứng Dụng" not in program.text(), "the about dialog to close")

        program.click_button("Cài đặt")
        program.wait_for_text("Hardware Config (Xử lý)")
        answer = program.invoke("get_hardware_list")
        self.assertEqual(answer[0], "ok", answer)
        entries = answer[1]
        self.assertEqual([entry["name"] for entry in entries][1:], [FakeNvidiaSmi.NAME])
        cards = self.cards(program)
        self.assertEqual(len(cards), len(entries))
        (cpu_text, cpu_chosen), (gpu_text, gpu_chosen) = cards
        self.assertIn(entries[0]["name"], cpu_text)
        self.assertIn("Central Processing Unit", cpu_text)
        for shown in (FakeNvidiaSmi.NAME, "Graphics Processing Unit", "~4.4s", "24 GB VRAM",
                      "Ada Lovelace", "TF32"):
            self.assertIn(shown, gpu_text)
        # The GPU is chosen when the list comes; the user picks the CPU; the automatic choice
        # takes the fastest, the Ada GPU.
        self.assertEqual((cpu_chosen, gpu_chosen), ("false", "true"))
        program.session.click(program.session.find_elements(CARDS)[0])
        wait_for(lambda: self.chosen(program) == [True, False], "the CPU card to be chosen")
        program.click_button("Tối ưu lựa chọn")
        wait_for(lambda: self.chosen(program) == [False, True], "the fastest card to be chosen")
        self.screenshot(program, "settings")


class WindowFromTheBar(ChromeTest):
    def test_drag_moves_the_window_and_close_saves_where_it_is(self):
        program = self.start_installed("chrome-drag")
        before = self.rect(program)
        # Only the primary button moves the window. Had the secondary one moved it, the drag
        # below would start off the bar, or end elsewhere than where it is waited for.
        self.drag_bar(program, 150, 80, button=3, follows=False)
        self.assertEqual(self.rect(program), before)
        x, y, width, height = before
        self.drag_bar(program, 150, 80)
        wait_for(lambda: self.rect(program) == (x + 150, y + 80, width, height),
                 "the window to move")
        moved = self.rect(program)

        try:
            program.click_button("Đóng cửa sổ")
        except WebDriverError:
            pass  # the program may end before the driver has answered the click
        wait_for(lambda: not program.running(), "the program to end")
        with open(program.home.window_state_file) as file:
            saved = json.load(file)["main"]
        self.assertEqual((saved["x"], saved["y"], saved["width"], saved["height"]), moved)
        self.assertFalse(saved["maximized"])

    def test_maximise_restore_and_minimise(self):
        program = self.start_installed("chrome-window")
        before = self.rect(program)
        program.click_button("Phóng to")
        wait_for(lambda: self.is_maximized(program), "the window to be maximised")
        wait_for(lambda: self.rect(program) == (0, 0, *SCREEN),
                 "the maximised window to fill the screen")
        program.click_button("Phóng to")
        wait_for(lambda: not self.is_maximized(program), "the window to be restored")
        wait_for(lambda: self.rect(program) == before, "the window's own size and place")
        # A pulse of the page runs while the window shows, stands still while it is minimised
        # and runs on once it shows again.
        program.session.execute(ADD_PULSE)
        wait_for(lambda: program.session.execute_async(PULSE_STATE) == ["running", True],
                 "the pulse to run")
        window = self.active_window()
        # A minimised page draws no more frames, which a driver's click may wait for in vain.
        self.click_with_real_pointer(program, "Thu nhỏ")
        wait_for(lambda: program.session.execute("return document.visibilityState") == "hidden",
                 "the window to be minimised")
        wait_for(lambda: program.session.execute_async(PULSE_STATE) == ["paused", False],
                 "the pulse to stand still while the window is minimised")
        self.show_again(window)
        wait_for(lambda: program.session.execute("return document.visibilityState") == "visible",
                 "the window to show again")
        wait_for(lambda: program.session.execute_async(PULSE_STATE) == ["running", True],
                 "the pulse to run again")


class UpdatesFromTheBar(ChromeTest):
    def release(self):
        if not os.path.exists(SIGN_RELEASE):
            self.skipTest(f"this build has no release signing tool ({SIGN_RELEASE})")
        release = Release()
        self.addCleanup(release.remove)
        return release

    def test_update_found_at_start_is_installed_and_the_program_restarts_into_it(self):
        release = self.release()
        release.publish(held=True)
        program = self.start_installed("chrome-update", install=release)
        program.wait_for_text(f"Bản cập nhật phiên bản mới v{NEXT_VERSION} đã sẵn sàng.")
        shown = program.text()
        self.assertIn("Nội dung cập nhật:", shown)
        self.assertIn(RELEASE_NOTES, shown)
        self.screenshot(program, "update-available")

        # Later: the dialog goes, the about button keeps its dot and offers the update again.
        program.click_button("Để sau")
        wait_for(lambda: "Nội dung cập nhật:" not in program.text(), "the dialog to close")
        self.assertEqual(len(program.session.find_elements("//*[@data-testid='update-dot']")), 1)
        program.click_button("Thông tin ứng dụng")
        # The dialog is loaded when it first opens: its button shows a moment after the click.
        offer = f"Có bản cập nhật mới v{NEXT_VERSION} - Xem & Cài đặt"
        program.wait_for_text(offer)
        program.click_button(offer)
        program.wait_for_text("Nội dung cập nhật:")

        pid = program_pid(program)
        installed = os.stat(release.program).st_ino
        self.assertTrue(runs_file(pid, release.program))
        program.click_button("Cập nhật ngay")
        # The archive's download holds at half its length until it is let go.
        wait_for(lambda: 0 < shown_percent(program.text()) < 100, "the download's percent")
        self.assertIn("Đang Cập Nhật Ứng Dụng", program.text())
        self.screenshot(program, "update-downloading")
        release.release_download()

        # The restart replaces the program in its process, which loses the driver's session:
        # the same process now runs the swapped-in program, which reports the new version.
        wait_for(lambda: os.stat(release.program).st_ino != installed and
                 program_pid(program) == pid and runs_file(pid, release.program),
                 "the program to restart from the new install", timeout=120)
        with open(release.program, "rb") as file:
            self.assertIn(f'"version": "{NEXT_VERSION}"'.encode(), file.read())
        program.stop()

        restarted = self.start_installed("chrome-updated", install=release)
        restarted.click_button("Thông tin ứng dụng")
        restarted.wait_for_text(f"Phiên bản: {NEXT_VERSION} Beta")
        # The manifest offers the running version: nothing newer.
        restarted.wait_for_text("Ứng dụng của bạn đã ở phiên bản mới nhất.")

    def test_a_broken_manifest_and_a_tampered_signature_are_refused(self):
        release = self.release()

        def without_this_platform(manifest):
            manifest["platforms"] = {}

        release.publish(change=without_this_platform)
        program = self.start_installed("chrome-update-refused", install=release)
        before = sorted(os.listdir(release.root)), os.stat(release.program).st_ino

        # The quiet check at start says nothing; the one asked for shows the refusal.
        program.click_button("Thông tin ứng dụng")
        program.wait_for_text("Kiểm tra cập nhật")
        program.click_button("Kiểm tra cập nhật")
        program.wait_for_text(f"Có lỗi xảy ra: the update manifest offers version {NEXT_VERSION}")
        self.screenshot(program, "update-error")

        def tamper(manifest):
            build = manifest["platforms"]["linux-x86_64"]
            build["signature"] = tampered(build["signature"])

        release.publish(change=tamper)
        program.click_button("Thử lại")
        program.wait_for_text("Nội dung cập nhật:")
        program.click_button("Cập nhật ngay")
        program.wait_for_text("Có lỗi xảy ra: ", 60)
        refusal = program.text().split("Có lỗi xảy ra: ", 1)[1].split("\n", 1)[0]
        self.assertRegex(refusal, "signature")
        # Nothing installed: the same program runs from the same folder, and nothing was left
        # beside it.
        self.assertEqual((sorted(os.listdir(release.root)), os.stat(release.program).st_ino),
                         before)
        self.assertTrue(runs_file(program_pid(program), release.program))


if __name__ == "__main__":
    run_module(__name__, "program", "resources", "artifacts")
