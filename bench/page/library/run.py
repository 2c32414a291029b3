#!/usr/bin/env python3
"""The audio library in the real window with 2,000 job folders in its output folder: how long
a fresh window takes to show the list, how long a rescan holds the page's thread, how much the
rows cost the web process, and how long each frame takes while the list scrolls. Goals (the
floors of the table): shown within 300 ms of the page's title bar, a rescan under 50 ms of
main-thread work, under 1 MB per 100 rows, every scrolling frame within one 60 Hz frame.

The program starts under Xvfb through WebKitWebDriver in a throwaway home (the end-to-end tests'
harness), with its speech server (so under the port's lock), once with the 2,000 folders and
once with an empty output folder for the memory's floor; each figure is taken RUNS times.

    bench/page/library/run.py --program build/sorelvian [--cache DIR] [--runs 3]

The job folders (those of the library scan's figure in bench/run.py) are made once into the
cache folder, by default under the system's temporary folder, and linked into each home's
output folder.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", ".."))

from window import web_rss_mb  # noqa: E402
from harness import Display, Home, Program, SessionBus, wait_for  # noqa: E402
from run import library as job_folders  # noqa: E402  (the scan figure's folders)

FOLDERS = 2000
FRAME_MS = 1000 / 60
SETTLE_S = 3

# Navigation start → the first moment a poll sees what the selector finds, in ms.
SEEN_AT = "return document.querySelector(arguments[0]) ? performance.now() : null;"
ROW = "[data-testid=audio-row]"
TITLE_BAR = "button[aria-label='Cài đặt']"
ROW_COUNT = "return document.querySelector('[role=table]')?.getAttribute('aria-rowcount') ?? null;"

# The longest gap between two animation frames from the click on "Lên lịch" (whose flow
# rescans) until the list holds one row more and two quiet frames have followed: the time the
# page's thread was held, beyond one frame.
RESCAN_BLOCK = """
const [wanted, done] = [Number(arguments[0]), arguments[arguments.length - 1]];
let last = performance.now(), longest = 0, settled = -1;
const rows = () => Number(document.querySelector('[role=table]')?.getAttribute('aria-rowcount') ?? 0);
const frame = (now) => {
  longest = Math.max(longest, now - last);
  last = now;
  if (settled < 0 && rows() === wanted) settled = 0;
  if (settled >= 0 && ++settled > 30) return done(longest);
  requestAnimationFrame(frame);
};
requestAnimationFrame((now) => { last = now; requestAnimationFrame(frame); });
[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Lên lịch').click();
setTimeout(() => done(-1), 60000);
"""

# Scrolls the list down by a wheel's notch (about three rows) each frame for 240 frames and
# gives each frame's length.
SCROLL_FRAMES = """
const done = arguments[arguments.length - 1];
const view = document.querySelector('[data-list-viewport]');
view.scrollTop = 0;
const lengths = [];
let last = null;
const frame = (now) => {
  if (last !== null) lengths.push(now - last);
  last = now;
  if (lengths.length >= 240) return done(lengths);
  view.scrollTop += 120;
  if (view.scrollTop + view.clientHeight >= view.scrollHeight) view.scrollTop = 0;
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
"""


class Window:
    """The program in a fresh home whose output folder holds the library's folders (or none)."""

    def __init__(self, program, display, bus, library, logs):
        self.home = Home()
        output = os.path.join(self.home.root, "Documents", "Sorelvian")
        os.makedirs(output)
        if library:
            for name in os.listdir(library):
                if not name.startswith("."):
                    shutil.copytree(os.path.join(library, name), os.path.join(output, name),
                                    copy_function=os.link)
        # With its runtime the program starts the speech server on its port: run this under
        # the port's lock (tools/bench.sh holds it).
        self.program = Program(program, display, bus, self.home,
                               os.path.join(logs, "program.log"))

    def seen_at(self, selector):
        return wait_for(lambda: self.program.session.execute(SEEN_AT, selector), selector, 60)

    def close(self):
        self.program.stop()
        self.home.remove()


def spread(samples, unit="ms"):
    return " / ".join(f"{value:.0f} {unit}" if unit == "ms" else f"{value:.2f} {unit}"
                      for value in (min(samples), statistics.median(samples), max(samples)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, type=os.path.abspath)
    parser.add_argument("--cache", default=os.path.join(tempfile.gettempdir(),
                                                        "sorelvian-bench-library"))
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    library = job_folders(options.cache, FOLDERS)

    logs = tempfile.mkdtemp(prefix="sorelvian-bench-library-logs-")
    display = Display(logs)
    bus = SessionBus()
    shown, since_start, blocks, memory, frames = [], [], [], [], []
    try:
        for _ in range(options.runs):
            window = Window(options.program, display, bus, library, logs)
            try:
                bar = window.seen_at(TITLE_BAR)
                rows = window.seen_at(ROW)
                shown.append(max(rows - bar, 0))
                since_start.append(rows)
                wait_for(lambda: window.program.session.execute(ROW_COUNT) == str(FOLDERS + 1),
                         "every row counted", 60)
                # Both windows are measured settled, a while after their list is drawn.
                time.sleep(SETTLE_S)
                full = web_rss_mb(window.program.driver.pid)
                frames += window.program.session.execute_async(SCROLL_FRAMES, timeout=60)
                # The schedule flow needs a text; it rescans once the job folder is made.
                window.program.session.execute(
                    "const e = document.querySelector('[role=textbox]'); e.focus();"
                    "document.execCommand('insertText', false, 'Xin chào');")
                blocks.append(window.program.session.execute_async(
                    RESCAN_BLOCK, FOLDERS + 2, timeout=60) - FRAME_MS)
            finally:
                window.close()
            empty = Window(options.program, display, bus, None, logs)
            try:
                empty.program.wait_for_text("Chưa có file âm thanh nào được tạo", 60)
                time.sleep(SETTLE_S)
                memory.append((full - web_rss_mb(empty.program.driver.pid)) / FOLDERS * 100)
            finally:
                empty.close()
    finally:
        bus.close()
        display.close()
        shutil.rmtree(logs, ignore_errors=True)

    frames.sort()
    p95 = frames[int(len(frames) * 0.95) - 1]
    print(f"library of {FOLDERS:,} job folders, {options.runs} fresh windows; min / median / max")
    print(f"{'figure':<44}{'measured':>28}{'floor':>12}")
    lines = [
        ("shown, after the title bar", spread(shown), 300, statistics.median(shown)),
        ("rescan, main thread held beyond one frame", spread(blocks), 50, statistics.median(blocks)),
        ("web process memory per 100 rows", spread(memory, "MB"), 1, statistics.median(memory)),
        ("scrolling frame, 95th percentile", f"{p95:.1f} ms", round(FRAME_MS + 1), p95),
    ]
    for name, measured, floor, value in lines:
        unit = "MB" if "memory" in name else "ms"
        verdict = "met" if value < floor else "missed"
        print(f"{name:<44}{measured:>28}{f'{floor} {unit}':>12}  {verdict}")
    print(f"the list seen from the page's start: {spread(since_start)} (polled: the title bar "
          f"and the list are looked for from the session's start on, about every 10 ms)")
    print(f"scrolling frames: {len(frames)}, median {statistics.median(frames):.1f} ms, "
          f"longest {frames[-1]:.1f} ms")


if __name__ == "__main__":
    main()
