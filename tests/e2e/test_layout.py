"""End to end: the main screen at the smallest window the program allows (1024 x 700) and at two
larger ones, with a selected voice whose name is 180 characters long and a normalised text long
enough to scroll under the editor's counter. At each size every control lies inside the window
and inside its own box, no two texts sit on each other, the sliders keep a usable width, a text
cut by its box is cut with its whole text as tooltip, and the voice list opened shows inside
the window. A screenshot of each size goes to the artefacts.

    test_layout.py --program build/sorelvian --artifacts DIR
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (  # noqa: E402
    Home, ProgramTest, run_module, set_up_surroundings, tear_down_surroundings,
    wait_for)

OPTIONS = None

READY = "Hệ thống sẵn sàng"
NORMALIZED = "Đã Chuẩn Hóa"
SIZES = ((1024, 700), (1440, 810), (1920, 1080))
# The default voice, given a name and details far longer than its box by a voice folder in the
# program's data folder, which the server reads before its own.
VOICE_ID = "Sorelvian_comnon_voice_01"
LONG_NAME = ("Giọng đọc thử nghiệm với một cái tên dài không ngờ " * 4)[:180]
LONG_DETAILS = "Giọng Nam - Miền Nam - " * 8
# Every third line runs over the editor's width, so lines pass under where the counter and the
# button that clears the diff sit.
LINES = [f"Dòng {k}: ngày {k % 28 + 1}/{k % 12 + 1}/2024 có {k * 7} người đến xem."
         * (4 if k % 3 == 0 else 1) for k in range(60)]
# The narrowest a slider's track may be and still take a step per labelled tick.
SLIDER_WIDTH = 160
ESCAPE = "\ue00c"

# What is wrong with the layout of the elements under the scope, as [what, text] pairs:
#  - a control (button, field, slider, drop-down) outside the window or outside its box (the
#    section, bar or dialog it belongs to), or a slider narrower than its least width;
#  - a text outside its box, or cut by an element that clips it while no tooltip of that
#    element gives the whole text, or on more than one line where it must keep one;
#  - two texts of different elements on each other;
#  - the editor's counter or its "Xóa Highlight" button on a line of the text.
LAYOUT_PROBLEMS = """
const [scopeSelector, sliderWidth, oneLine] = arguments;
const scope = document.querySelector(scopeSelector);
const problems = [];
const [width, height] = [innerWidth, innerHeight];
const label = (element) => (element.getAttribute('aria-label') || element.textContent).trim().slice(0, 60);
const shown = (element) => {
  for (let e = element; e; e = e.parentElement) {
    const style = getComputedStyle(e);
    if (style.display === 'none' || style.visibility === 'hidden' || style.opacity === '0') return false;
  }
  return true;
};
const boxOf = (element) => element.closest('section, header, footer, [role=dialog], [role=listbox]');
const inside = (rect, outer, slack = 0.5) => rect.left >= outer.left - slack && rect.top >= outer.top - slack &&
  rect.right <= outer.right + slack && rect.bottom <= outer.bottom + slack;
const overlap = (a, b) => Math.max(0, Math.min(a.right, b.right) - Math.max(a.left, b.left)) *
  Math.max(0, Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top));
const windowRect = { left: 0, top: 0, right: width, bottom: height };

const controls = [...scope.querySelectorAll(
  'button, input, [role=slider], [role=combobox], [role=textbox], [role=option]')].filter(shown);
for (const control of controls) {
  const rect = control.getBoundingClientRect();
  if (!inside(rect, windowRect)) problems.push(['control outside the window', label(control)]);
  const box = boxOf(control.parentElement ?? control);
  if (box && !inside(rect, box.getBoundingClientRect())) problems.push(['control outside its box', label(control)]);
  if (control.getAttribute('role') === 'slider' && rect.width < sliderWidth) {
    problems.push([`slider ${Math.round(rect.width)} px wide`, label(control)]);
  }
}

// The nearest element that clips its content, and whether its tooltip gives the whole text.
const clipperOf = (element) => {
  for (let e = element; e && e !== document.body; e = e.parentElement) {
    if (getComputedStyle(e).overflowX !== 'visible') return e;
  }
  return null;
};
const texts = [];
const walker = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  const parent = node.parentElement;
  // Text for screen readers only (.sr-only) is meant to be cut to nothing.
  if (!node.nodeValue.trim() || !shown(parent) ||
      parent.closest('[role=textbox], [aria-hidden=true], .sr-only')) continue;
  const range = document.createRange();
  range.selectNodeContents(node);
  let rects = [...range.getClientRects()].filter((rect) => rect.width > 0.5 && rect.height > 0.5);
  if (!rects.length) continue;
  const clipper = clipperOf(parent);
  if (clipper) {
    const clip = clipper.getBoundingClientRect();
    if (!rects.every((rect) => inside(rect, clip, 1))) {
      const tip = parent.closest('[title]')?.getAttribute('title') ?? '';
      if (!tip.includes(node.nodeValue.trim())) {
        problems.push(['text cut without its tooltip', node.nodeValue.trim().slice(0, 60)]);
      }
      rects = rects.map((rect) => DOMRect.fromRect({
        x: Math.max(rect.left, clip.left), y: Math.max(rect.top, clip.top),
        width: Math.max(0, Math.min(rect.right, clip.right) - Math.max(rect.left, clip.left)),
        height: Math.max(0, Math.min(rect.bottom, clip.bottom) - Math.max(rect.top, clip.top))}));
    }
  }
  const box = boxOf(parent);
  if (!rects.every((rect) => inside(rect, box ? box.getBoundingClientRect() : windowRect, 1))) {
    problems.push(['text outside its box', node.nodeValue.trim().slice(0, 60)]);
  }
  if (oneLine.includes(node.nodeValue.trim()) && new Set(rects.map((rect) => Math.round(rect.top))).size > 1) {
    problems.push(['text on more than one line', node.nodeValue.trim()]);
  }
  texts.push({ node, rects });
}
for (let i = 0; i < texts.length; i++) {
  for (let j = i + 1; j < texts.length; j++) {
    const touching = texts[i].rects.some((a) => texts[j].rects.some((b) => overlap(a, b) > 2));
    if (touching) problems.push(['texts on each other', `${texts[i].node.nodeValue.trim().slice(0, 40)} / ${texts[j].node.nodeValue.trim().slice(0, 40)}`]);
  }
}

const editor = scope.querySelector('[role=textbox]');
if (editor) {
  const view = editor.getBoundingClientRect();
  const floating = [...editor.parentElement.querySelectorAll(':scope > *')]
    .filter((element) => element !== editor && shown(element) && element.textContent.trim());
  const walkText = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT);
  for (let node = walkText.nextNode(); node; node = walkText.nextNode()) {
    const range = document.createRange();
    range.selectNodeContents(node);
    for (const rect of range.getClientRects()) {
      // Only what shows: the part of the line inside the editor's scrolled view.
      const seen = DOMRect.fromRect({ x: rect.left, y: Math.max(rect.top, view.top), width: rect.width,
                                      height: Math.max(0, Math.min(rect.bottom, view.bottom) - Math.max(rect.top, view.top)) });
      for (const element of floating) {
        if (overlap(seen, element.getBoundingClientRect()) > 2) problems.push(['on the editor\\'s text', label(element)]);
      }
    }
  }
}
return problems;
"""


def setUpModule():
    set_up_surroundings(OPTIONS)


tearDownModule = tear_down_surroundings


def home_with_window_and_voice(width, height):
    """A home whose saved window state has the size, and whose data folder redefines the
    default voice with a long name."""
    home = Home()
    os.makedirs(home.app_folder, exist_ok=True)
    with open(home.window_state_file, "w") as state:
        json.dump({"main": {"width": width, "height": height, "x": 0, "y": 0, "maximized": False,
                            "visible": True, "decorated": False, "fullscreen": False}}, state)
    voice = os.path.join(home.app_data_folder, "01_Model", "Sorelvian_Voice_Model", "Refer_audio",
                         VOICE_ID)
    os.makedirs(voice)
    with open(os.path.join(voice, "voice.json"), "w", encoding="utf-8") as definition:
        json.dump({"name": LONG_NAME, "details": LONG_DETAILS, "type": "default",
                   "espeak_voice": "vi-vn-x-south", "pitch": 40, "speed": 165}, definition,
                  ensure_ascii=False)
    return home


class WindowSizes(ProgramTest):
    maxDiff = None

    def test_every_control_and_text_inside_its_box_at_each_window_size(self):
        for width, height in SIZES:
            with self.subTest(window=f"{width}x{height}"):
                home = home_with_window_and_voice(width, height)
                self.addCleanup(home.remove)
                # One window at a time: each program's speech server takes the same port.
                program = self.start(OPTIONS.program, f"layout-{width}x{height}", home=home)
                try:
                    self.check_size(program, width, height)
                finally:
                    program.stop()

    def check_size(self, program, width, height):
        session = program.session
        wait_for(lambda: session.execute("return [innerWidth, innerHeight]") == [width, height],
                 f"the page to fill a window of {width} x {height}")
        program.wait_for_text(READY, 90)
        wait_for(lambda: LONG_NAME in program.text(), "the long voice name")

        # Put in as a paste would, then normalised: the diff shows, and the text runs on
        # under the counter.
        session.execute("""
          const editor = document.querySelector('[role=textbox]');
          editor.focus();
          document.execCommand('insertText', false, arguments[0]);""", "\n".join(LINES))
        program.click_button("Chuẩn hóa văn bản")
        wait_for(lambda: bool(session.find_elements(
            f"//button[normalize-space(.)='{NORMALIZED}']")), "the normalised mark", 60)
        wait_for(lambda: session.execute(
            "return document.querySelectorAll('[role=textbox] mark').length > 0"), "the highlights")
        # The editor scrolled to its middle, its start and its end.
        for place in (0.5, 0, 1):
            session.execute("""
              const editor = document.querySelector('[role=textbox]');
              editor.scrollTop = (editor.scrollHeight - editor.clientHeight) * arguments[0];""",
                            place)
            problems = session.execute(LAYOUT_PROBLEMS, "#root", SLIDER_WIDTH,
                                       ["+ Thêm giọng (đang cập nhật)"])
            if place == 0.5:
                self.screenshot(program, f"layout-{width}x{height}")
            self.assertEqual(problems, [], f"scrolled to {place:.0%}")

        session.click(session.find_elements("//button[@role='combobox']")[0])
        wait_for(lambda: bool(session.find_elements("//*[@role='listbox']")), "the voice list")
        problems = session.execute(LAYOUT_PROBLEMS, "[role=listbox]", SLIDER_WIDTH, [])
        self.screenshot(program, f"layout-{width}x{height}-voices")
        self.assertEqual(problems, [])
        session.perform({"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": ESCAPE}, {"type": "keyUp", "value": ESCAPE}]})


if __name__ == "__main__":
    run_module(__name__, "program", "artifacts")
