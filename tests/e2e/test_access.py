"""End to end: the page for a keyboard and a screen reader, in the real program under Xvfb with
the reference speech server. axe-core (the page's development package) checks every screen: the
main screen ready, with its text normalised, with files and one of them playing, each dialog of
the title bar, the status bar's error pop-over, and the set-up wizard idle and failed; the only
finding allowed is the colour contrast of the page's fixed palette. The main road is then worked
with the keyboard alone (type, normalise, each slider, format and voice, generate, play another
row, delete one, every dialog opened and closed, the update dialog over the about dialog, the
error pop-over), and after every step the focus is on a control of the page, never on its body.
Screenshots of the focus rings, the library's rows and the dialogs go to the artefacts.

    test_access.py --program build/sorelvian --first-run-program build/tests/sorelvian_e2e
                   --resources build/resources --artifacts DIR
"""

import glob
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (  # noqa: E402
    ARCHIVES, SOURCE_DIR, ProgramTest, run_module, set_up_surroundings,
    tear_down_surroundings, wait_for)

OPTIONS = None

READY = "Hệ thống sẵn sàng"
GENERATE = "TẠO GIỌNG NÓI"
# Plain letters: key actions type them one by one, as a keyboard does.
TYPED = "Ngay 2/9/2024 co 15 nguoi den."

# Keys as the protocol names them.
TAB = "\ue004"
SHIFT = "\ue008"
ENTER = "\ue007"
ESCAPE = "\ue00c"
SPACE = "\ue00d"
HOME = "\ue011"
END = "\ue010"
ARROW_LEFT = "\ue012"
ARROW_UP = "\ue013"
ARROW_RIGHT = "\ue014"
ARROW_DOWN = "\ue015"

AXE_SOURCE = os.path.join(SOURCE_DIR, "web", "node_modules", "axe-core", "axe.min.js")
# The page's palette is fixed: its muted text on cards and white on the primary colour fall
# short of the contrast axe asks for. Every other finding is a fault.
KNOWN_FINDINGS = {"color-contrast"}

RUN_AXE = """
const done = arguments[arguments.length - 1];
axe.run(document, { resultTypes: ["violations"] }).then(
  (result) => done(result.violations.map((found) => ({
    id: found.id, help: found.help,
    nodes: found.nodes.slice(0, 5).map((node) => node.target.join(" ")) }))),
  (failure) => done([{ id: "axe-failed", help: String(failure), nodes: [] }]));
"""

# What has the focus: its tag, role and name as a screen reader would call it, the dialog it
# is in, and the row of the library it is in; null for the page's body.
FOCUSED = """
const element = document.activeElement;
if (!element || element === document.body || element === document.documentElement) return null;
const text = (node) => (node ? node.textContent.replace(/\\s+/g, " ").trim() : "");
const labelled = (node) => (node.getAttribute("aria-labelledby") || "").split(" ")
  .map((id) => text(document.getElementById(id))).join(" ").trim();
const name = element.getAttribute("aria-label") || labelled(element) ||
  [...(element.labels || [])].map(text).join(" ") || text(element).slice(0, 80);
const dialog = element.closest("[role=dialog]");
const row = element.closest("[data-testid=audio-row]");
return { tag: element.tagName.toLowerCase(), role: element.getAttribute("role"), name,
         dialog: dialog ? labelled(dialog) : null,
         row: row ? row.children[1].innerText.trim() : null, isRow: element === row,
         value: element.getAttribute("aria-valuenow") };
"""

# The name and the format shown of each row ("--" for a job folder without audio).
ROWS = """
return [...document.querySelectorAll('[data-testid=audio-row]')].map(
  (row) => [row.children[1].innerText.trim(), row.children[5].innerText.trim()]);
"""
GENERATE_CLOSED = f"//button[normalize-space(.)='{GENERATE}' and @aria-disabled='true']"
# The player bar's file: "Phát: name" while it plays, "Dừng: name" once a short file has ended.
PLAYING = "return (document.body.innerText.match(/(?:Phát|Dừng): (.+)/) || [])[1] || null;"
COMBOBOX_TEXT = """
return [...document.querySelectorAll('[role=combobox]')].map((box) => box.innerText.trim());
"""


def setUpModule():
    set_up_surroundings(OPTIONS)


tearDownModule = tear_down_surroundings


class AccessTest(ProgramTest):
    """Drives a program with the keyboard and asks axe-core about its screens."""

    def use(self, program):
        self.program = program
        with open(AXE_SOURCE, encoding="utf-8") as file:
            source = file.read()
        # The page's policy refuses a script element; WebDriver's own script is evaluated.
        program.session.execute(source + "\nreturn typeof axe;")
        self.assertEqual(program.session.execute("return typeof axe"), "object")

    def check_screen(self, name):
        """No finding of axe on the screen but the known ones; a screenshot of it."""
        self.screenshot(self.program, f"access-{name}")
        found = self.program.session.execute_async(RUN_AXE, timeout=60)
        faults = [finding for finding in found if finding["id"] not in KNOWN_FINDINGS]
        self.assertEqual(faults, [], f"axe on {name}")

    # ---- the keyboard ----

    def press(self, *keys, shift=False):
        actions = [{"type": "keyDown", "value": SHIFT}] if shift else []
        for key in keys:
            actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        if shift:
            actions.append({"type": "keyUp", "value": SHIFT})
        self.program.session.perform({"type": "key", "id": "keyboard", "actions": actions})

    def focused(self):
        return self.program.session.execute(FOCUSED)

    def focus_on_control(self, step):
        """The focus after a step: on a control of the page, never on its body. A step that
        removes the focused control (a delete) puts the focus on the next one once the page
        has drawn it, which a busy machine may make a while."""
        return wait_for(self.focused, f"the focus on a control after {step}")

    def tab_to(self, matches, what, backwards=False, limit=80):
        """Tabs until the focus is on what matches; every stop on the way is a control."""
        for _ in range(limit):
            self.press(TAB, shift=backwards)
            focus = self.focused()
            self.assertIsNotNone(focus, f"the focus left for the body on the way to {what}")
            if matches(focus):
                return focus
        raise AssertionError(f"{what} not reached with Tab")

    def tab_to_named(self, name, backwards=False):
        return self.tab_to(lambda focus: focus["name"] == name, name, backwards)


class Screens(AccessTest):
    def test_the_wizard_idle_and_failed(self):
        program, _ = self.start_first_run("access-wizard", missing=[ARCHIVES[0]])
        program.wait_for_text("Bắt đầu thiết lập AI Engine")
        self.use(program)
        self.check_screen("wizard-idle")
        # The wizard puts the focus on its first button: the keyboard starts the set-up.
        self.assertEqual(self.focus_on_control("showing the wizard")["name"],
                         "Bắt đầu thiết lập AI Engine")
        self.press(ENTER)
        program.wait_for_text("Không thể thiết lập AI Engine", 60)
        self.assertEqual(self.focus_on_control("the failed download")["name"], "Thử lại")
        self.check_screen("wizard-error")


class KeyboardRoad(AccessTest):
    def test_the_main_road_with_the_keyboard_alone(self):
        program = self.start(OPTIONS.program, "access-road")
        program.wait_for_text(READY, 90)
        self.use(program)
        self.check_screen("main-ready")

        self.type_and_normalise()
        self.each_slider()
        self.format_and_voice()
        self.generate_twice_and_play_another_row()
        self.delete_a_row()
        self.every_dialog()
        self.error_details()

    def type_and_normalise(self):
        self.tab_to(lambda focus: focus["role"] == "textbox" and focus["tag"] == "div",
                    "the editor")
        self.press(*TYPED)
        wait_for(lambda: TYPED in self.program.text(), "the typed text")
        self.screenshot(self.program, "access-focus-editor")
        self.tab_to_named("Chuẩn hóa văn bản")
        self.press(ENTER)
        self.program.wait_for_text("Đã Chuẩn Hóa", 60)
        # The button was closed while it worked, and kept the focus.
        self.assertEqual(self.focus_on_control("normalising")["name"], "Đã Chuẩn Hóa")
        self.check_screen("main-normalised")
        # The highlights' button goes when pressed: the focus goes on to the text.
        self.tab_to_named("Xóa Highlight", backwards=True)
        self.press(ENTER)
        wait_for(lambda: "Xóa Highlight" not in self.program.text(), "the highlights to go")
        self.assertEqual(self.focus_on_control("clearing the highlights")["role"], "textbox")

    def each_slider(self):
        for name, keys in (("Tốc độ", (ARROW_RIGHT, ARROW_UP)), ("Cao độ", (END, ARROW_LEFT)),
                           ("Cảm xúc", (HOME, ARROW_RIGHT)), ("Ngắt nghỉ", (ARROW_DOWN,))):
            before = self.tab_to(lambda focus: focus["role"] == "slider" and
                                 focus["name"].strip() == name, name)
            for key in keys:
                self.press(key)
            after = wait_for(lambda: (lambda f: f and f["value"] != before["value"] and f)(
                self.focused()), f"{name} to take the keys")
            self.assertEqual(after["role"], "slider")
            if name == "Tốc độ":
                self.screenshot(self.program, "access-focus-slider")

    def choose(self, combobox, option):
        self.tab_to(lambda focus: focus["role"] == "combobox" and combobox in focus["name"],
                    combobox, backwards=True)
        self.press(ENTER)
        wait_for(lambda: self.program.session.find_elements("//*[@role='option']"),
                 f"the options of {combobox}")
        for _ in range(10):
            focus = self.focused()
            if focus and focus["role"] == "option" and option in focus["name"]:
                break
            self.press(ARROW_DOWN)
        self.press(ENTER)
        wait_for(lambda: not self.program.session.find_elements("//*[@role='option']"),
                 f"{combobox} to close")
        focus = self.focus_on_control(f"choosing {option}")
        self.assertEqual(focus["role"], "combobox")
        self.assertTrue(any(option in text for text in
                            self.program.session.execute(COMBOBOX_TEXT)), option)

    def format_and_voice(self):
        self.choose("Định dạng Audio", "MP3 (Nén)")
        self.choose("Chọn Giọng Nói", "Giọng Phổ Thông 02")

    def rows(self):
        return self.program.session.execute(ROWS)

    def audio_rows(self):
        """The names of the rows that play. The job folder of a generation can stay listed
        without its audio until the next rescan, which no generation's return starts."""
        return [name for name, shown_format in self.rows() if shown_format != "--"]

    def generated(self, count):
        """Whether the count-th generation is done: its file at the top is the player's, and
        the button is open again."""
        rows = self.rows()
        return (rows and rows[0][1] == "MP3" and len(self.audio_rows()) == count and
                self.program.session.execute(PLAYING) == rows[0][0] and
                not self.program.session.find_elements(GENERATE_CLOSED))

    def generate_twice_and_play_another_row(self):
        self.tab_to_named(GENERATE)
        for count in (1, 2):
            self.press(ENTER)
            # Closed while it runs, the button keeps the focus, and after.
            self.assertEqual(self.focus_on_control("starting a generation")["name"], GENERATE)
            wait_for(lambda: self.generated(count), f"generated file {count} to play", 120)
            self.assertEqual(self.focus_on_control("a generation")["name"], GENERATE)
        self.screenshot(self.program, "access-focus-button")

        newest, older = self.audio_rows()
        self.assertEqual([name for name, _ in self.rows()][-1], older)
        self.tab_to(lambda focus: focus["isRow"], "a row of the library")
        self.press(HOME)
        self.assertEqual(self.focus_on_control("Home in the list")["row"], newest)
        self.press(ARROW_DOWN)
        self.assertTrue(self.focus_on_control("the arrow down")["isRow"])
        self.press(END)
        self.assertEqual(self.focus_on_control("End in the list")["row"], older)
        self.press(ENTER)
        wait_for(lambda: self.program.session.execute(PLAYING) == older, "the other row to play")
        self.check_screen("main-playing")

    def delete_a_row(self):
        names = [name for name, _ in self.rows()]
        # The focused row's own delete button, after its check box and folder button.
        self.tab_to(lambda focus: focus["name"] == "Xóa file" and focus["row"] == names[-1],
                    "the row's delete button")
        self.screenshot(self.program, "access-focus-row-button")
        self.press(ENTER)
        wait_for(lambda: [name for name, _ in self.rows()] == names[:-1], "the row to go")
        # It was the last row: the focus goes to the row before it.
        focus = self.focus_on_control("deleting a row")
        self.assertTrue(focus["isRow"] and focus["row"] == names[-2], focus)
        self.screenshot(self.program, "access-focus-row")

    def every_dialog(self):
        about = self.tab_to_named("Thông tin ứng dụng", backwards=True)
        self.assertIsNone(about["dialog"])
        self.press(ENTER)
        self.program.wait_for_text("Phiên bản phần mềm và điều khoản sử dụng")
        self.assertEqual(self.focus_on_control("opening about")["dialog"], "Thông Tin Ứng Dụng")
        self.check_screen("about")

        # The check on demand fails (nothing answers for the update manifest here): the update
        # dialog opens over the about dialog with the error.
        self.tab_to_named("Kiểm tra cập nhật")
        self.press(ENTER)
        self.program.wait_for_text("Có lỗi xảy ra:", 60)
        wait_for(lambda: (lambda f: f and f["dialog"] == "Cập Nhật Phần Mềm")(self.focused()),
                 "the focus in the update dialog")
        self.check_screen("update-error")
        self.press(ESCAPE)
        wait_for(lambda: "Có lỗi xảy ra:" not in self.program.text(), "the update dialog to close")
        focus = self.focus_on_control("closing the update dialog")
        self.assertEqual((focus["name"], focus["dialog"]),
                         ("Kiểm tra cập nhật", "Thông Tin Ứng Dụng"))
        self.press(ESCAPE)
        wait_for(lambda: "Phiên bản phần mềm" not in self.program.text(), "about to close")
        focus = self.focus_on_control("closing about")
        self.assertEqual((focus["name"], focus["dialog"]), ("Thông tin ứng dụng", None))

        self.tab_to_named("Cài đặt")
        self.press(ENTER)
        self.program.wait_for_text("Cấu hình các thông số mặc định và phần cứng xử lý")
        self.assertEqual(self.focus_on_control("opening settings")["dialog"], "Cài Đặt Hệ Thống")
        self.check_screen("settings")
        self.press(ESCAPE)
        wait_for(lambda: "Cấu hình các thông số" not in self.program.text(), "settings to close")
        self.assertEqual(self.focus_on_control("closing settings")["name"], "Cài đặt")

    def error_details(self):
        # A file takes the output folder's place: the next generation has nowhere to write.
        [folder] = glob.glob(os.path.join(glob.escape(self.program.home.root), "Documents", "*"))
        shutil.move(folder, folder + ".moved")
        with open(folder, "w"):
            pass
        self.tab_to_named(GENERATE)
        self.press(ENTER)
        wait_for(lambda: self.program.session.find_elements(
            "//button[@aria-label='Nhấn để xem chi tiết lỗi']"), "the failed generation's error")
        opener = self.tab_to_named("Nhấn để xem chi tiết lỗi")
        self.assertEqual(opener["tag"], "button")
        self.press(ENTER)
        self.program.wait_for_text("Chi tiết lỗi hệ thống")
        self.assertEqual(self.focus_on_control("opening the error's details")["name"], "Đóng")
        self.check_screen("error-details")
        self.press(ESCAPE)
        wait_for(lambda: "Chi tiết lỗi hệ thống" not in self.program.text(),
                 "the error's details to close")
        self.assertEqual(self.focus_on_control("closing the error's details")["name"],
                         "Nhấn để xem chi tiết lỗi")


if __name__ == "__main__":
    run_module(__name__, "program", "first-run-program", "resources", "artifacts")
