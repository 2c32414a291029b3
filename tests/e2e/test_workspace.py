"""End to end: the workspace's editor in the real program under Xvfb with the reference speech
server. A Vietnamese sentence with a date and a number is typed through WebDriver key input,
with the caret moved back into it halfway; undo and redo take back and bring back the last
typing; a pause marker goes in at the caret and a second line follows; normalisation highlights
the words it wrote and the button says so. A screenshot of the workspace goes to the artefacts.

    test_workspace.py --program build/sorelvian --artifacts DIR
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (  # noqa: E402
    ProgramTest, run_module, set_up_surroundings, tear_down_surroundings, wait_for,
    xpath_literal)

OPTIONS = None

READY = "Hệ thống sẵn sàng"
NORMALIZE = "Chuẩn hóa văn bản"
NORMALIZED = "Đã Chuẩn Hóa"
EDITOR = "//div[@role='textbox']"
# Keys as the protocol names them.
ARROW_LEFT = "\ue012"
ENTER = "\ue007"
END = "\ue010"
CONTROL = "\ue009"

FIRST_TYPING = "Ngày 2/9/2024 có người đến."
# Typed with the caret moved back before "người đến.".
INSERTED = "15 "
TYPED = "Ngày 2/9/2024 có 15 người đến."
WITH_MARKER = TYPED + " | "
SECOND_LINE = "Lúc 7 giờ."
DATE_WORDS = "hai tháng chín năm hai nghìn không trăm hai mươi tư"

# The editor's text, and the caret as the number of characters before it in the text nodes.
EDITOR_STATE = """
const editor = document.querySelector('[role=textbox]');
const selection = getSelection();
let caret = null;
if (selection.rangeCount && editor.contains(selection.getRangeAt(0).endContainer)) {
  const before = document.createRange();
  before.selectNodeContents(editor);
  before.setEnd(selection.getRangeAt(0).endContainer, selection.getRangeAt(0).endOffset);
  caret = before.toString().length;
}
return [editor.textContent, caret, document.activeElement === editor];
"""
HIGHLIGHTS = """
const editor = document.querySelector('[role=textbox]');
return [[...editor.querySelectorAll('mark')].map((mark) => mark.textContent),
        editor.querySelectorAll('.punc-marker-pipe').length];
"""


def setUpModule():
    set_up_surroundings(OPTIONS)


tearDownModule = tear_down_surroundings


def keys(*values):
    """A key source that presses and releases each value in turn."""
    actions = []
    for value in values:
        actions += [{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]
    return {"type": "key", "id": "keyboard", "actions": actions}


def has_button(program, name):
    literal = xpath_literal(name)
    return bool(program.session.find_elements(
        f"//button[normalize-space(.)={literal} or @aria-label={literal}]"))


class Workspace(ProgramTest):
    def test_typing_markers_and_normalisation_in_the_editor(self):
        program = self.start(OPTIONS.program, "workspace")
        session = program.session
        program.wait_for_text(READY, 90)
        state = lambda: session.execute(EDITOR_STATE)  # noqa: E731

        session.click(session.find_elements(EDITOR)[0])
        session.perform(keys(*FIRST_TYPING))
        self.assertEqual(state(), [FIRST_TYPING, len(FIRST_TYPING), True])

        # The caret stays where the user put it while the page follows each key.
        session.perform(keys(*[ARROW_LEFT] * len("người đến.")))
        session.perform(keys(*INSERTED))
        self.assertEqual(state(), [TYPED, len("Ngày 2/9/2024 có 15 "), True])

        # The browser's history is intact: undo takes the last typing back, redo brings it.
        program.click_button("Hoàn tác (Ctrl+Z)")
        wait_for(lambda: state()[0] == FIRST_TYPING, "the typing undone")
        program.click_button("Làm lại (Ctrl+Y)")
        wait_for(lambda: state()[0] == TYPED, "the typing redone")

        session.perform({"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": CONTROL}, {"type": "keyDown", "value": END},
            {"type": "keyUp", "value": END}, {"type": "keyUp", "value": CONTROL}]})
        program.click_button("| Dừng ngắn")
        self.assertEqual(state(), [WITH_MARKER, len(WITH_MARKER), True])

        # A new line, made by the browser as it likes, is one line break of the text.
        session.perform(keys(ENTER, *SECOND_LINE))
        shown = WITH_MARKER + SECOND_LINE
        self.assertEqual(state(), [shown, len(shown), True])
        program.wait_for_text(f"{len(WITH_MARKER) + 1 + len(SECOND_LINE)} ký tự")

        program.click_button(NORMALIZE)
        wait_for(lambda: has_button(program, NORMALIZED), f"the button to say {NORMALIZED!r}", 60)
        # The diff is worked out on a thread of its own: its highlights follow the reply.
        wait_for(lambda: session.execute(HIGHLIGHTS)[0], "the highlights")
        marks, pipes = session.execute(HIGHLIGHTS)
        self.assertEqual(marks, [DATE_WORDS, "mười lăm", "bảy"])
        self.assertEqual(pipes, 1)
        self.assertEqual(state()[0], f"Ngày {DATE_WORDS} có mười lăm người đến. | Lúc bảy giờ.")
        self.assertIn("Xóa Highlight", program.text())
        self.screenshot(program, "workspace")


if __name__ == "__main__":
    run_module(__name__, "program", "artifacts")
