#!/usr/bin/env python3
"""A session of heavy use in the real window, and whether the web process gives back what the
work took. The goal (the floor): the web process's PSS once the work has settled within 20 % of
what it was before the work.

The program starts under Xvfb through WebKitWebDriver in a throwaway home (the end-to-end tests'
harness) with its reference speech server, over an output folder of 2,000 job folders (the
library scan's) and ten job folders of an hour of audio each (five WAV, five MP3, links of two
files made once with Python and ffmpeg). Once the list and the server are up and the process
has settled, ROUNDS rounds of:
  - normalise: the diff benchmark's text of CHARS characters put into the editor and normalised
    until the button says so (the diff shown);
  - generate: a short sentence in its place, generated, until the player names the new file;
  - play: each of the ten hour-long files made the player's row, until the player names it and
    its own waveform is drawn, then the next;
  - rescan: the schedule flow ("Lên lịch") over the 2,000-odd rows, until the list holds one row
    more;
then the player paused. The web process's PSS (/proc/PID/smaps_rollup) is taken before the work,
after each round, and at the end once it has settled: sampled every second until ten samples in
a row lie within 1 % of each other, for at most SETTLE seconds (WebKit offers no garbage
collection to a page or to WebDriver; its collector and its allocator's scavenger run on their
own timers). --only KIND runs one kind of work per round, to find which one keeps memory;
--warm-up does one round before the start is taken, so that what the first use of each kind
loads for good (modules, decoders, compiled code) is not counted as growth.

    bench/page/soak/run.py --program build/sorelvian [--rounds 10] [--chars 100000]
                           [--only normalise|generate|play|rescan] [--warm-up] [--cache DIR]

It starts the speech server on its port: run it under the port's lock.
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", ".."))

from window import (  # noqa: E402
    FALLBACK, NO_SOUND_CARD, READY, audio_files, diff_text, link_or_copy, normalise, pss_mb,
    put_text, web_process, window)
from harness import wait_for, xpath_literal  # noqa: E402
from run import library as job_folders  # noqa: E402  (the scan figure's folders)

FOLDERS = 2000
HOUR_FILES = 10
GOAL = 0.20
KINDS = ("normalise", "generate", "play", "rescan")
SENTENCE = "Xin chào các bạn, hôm nay trời rất đẹp."
GENERATE = "TẠO GIỌNG NÓI"

GENERATING = f"""
return [...document.querySelectorAll('button')].some(
  (button) => button.textContent.includes({GENERATE!r}) && button.hasAttribute('aria-disabled'));
"""
ROW_COUNT = "return Number(document.querySelector('[role=table]')?.getAttribute('aria-rowcount') ?? 0);"
PLAYING = """
const bar = document.querySelector('[data-testid=player-bar]');
const area = document.querySelector('[data-testid=waveform]');
const heights = area ? [...area.children].map((bar) => bar.style.height).join(',') : '';
return [bar ? bar.innerText : '', !!heights && !window.__fallbackShown(heights)];
"""
# Finds the row of a file, scrolling the list down from its top as a user would, and clicks its
# text as a user does to play it.
PLAY_ROW = """
const [name, done] = [arguments[0], arguments[arguments.length - 1]];
const view = document.querySelector('[data-list-viewport]');
const find = () => [...document.querySelectorAll('[data-testid=audio-row]')]
  .find((row) => row.children[1].innerText.trim() === name);
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
(async () => {
  view.scrollTop = 0;
  await frame();
  let row = find();
  while (!row && view.scrollTop + view.clientHeight < view.scrollHeight) {
    view.scrollTop += view.clientHeight / 2;
    await frame();
    await frame();
    row = find();
  }
  if (row) row.children[2].click();
  done(!!row);
})();
"""


def hour_folders(output, files):
    """Ten job folders of an hour of audio each, alternately WAV and MP3; gives their names."""
    names = []
    for index in range(HOUR_FILES):
        fmt = ("wav", "mp3")[index % 2]
        name = f"soak_hour_{index + 1:02d}.{fmt}"
        folder = os.path.join(output, f"soak_hour_{index + 1:02d}")
        os.makedirs(folder)
        link_or_copy(files[("60min", fmt)], os.path.join(folder, name))
        names.append(name)
    return names


class Soak:
    def __init__(self, program, text, hour_names):
        self.program, self.session = program, program.session
        self.text, self.hour_names = text, hour_names

    def normalise(self):
        put_text(self.session, self.text)
        normalise(self.session)

    def player_shows(self, name):
        shown, drawn = self.session.execute(PLAYING)
        return f": {name}" in shown and drawn

    def generate(self):
        put_text(self.session, SENTENCE)
        before = self.session.execute(PLAYING)[0]
        self.program.click_button(GENERATE)
        wait_for(lambda: (lambda shown: shown[0] != before and shown[1])(
            self.session.execute(PLAYING)), "the generated file in the player", 120)
        wait_for(lambda: not self.session.execute(GENERATING), "the generation's end", 120)

    def play(self):
        for name in self.hour_names:
            if not self.session.execute_async(PLAY_ROW, name, timeout=120):
                raise AssertionError(f"no row of {name}")
            wait_for(lambda: self.player_shows(name), f"{name} in the player, its bars drawn", 120)

    def rescan(self):
        if not self.session.execute(
                "return document.querySelector('[role=textbox]').textContent.trim()"):
            put_text(self.session, SENTENCE)
        rows = self.session.execute(ROW_COUNT)
        self.program.click_button("Lên lịch")
        wait_for(lambda: self.session.execute(ROW_COUNT) > rows, "the scheduled job's row", 120)

    def pause(self):
        found = self.session.find_elements(
            f"//*[@data-testid='player-bar']//button[@aria-label={xpath_literal('Tạm dừng')}]")
        if found:
            self.session.click(found[0])


def settled_pss(web, deadline_s, samples=10, band=0.01):
    """The PSS once ten samples a second apart lie within 1 % of each other (or the last at the
    deadline), and how long it took."""
    started = time.monotonic()
    recent = []
    while True:
        recent = (recent + [pss_mb(web)])[-samples:]
        if len(recent) == samples and max(recent) - min(recent) <= band * min(recent):
            return recent[-1], time.monotonic() - started, True
        if time.monotonic() - started > deadline_s:
            return recent[-1], time.monotonic() - started, False
        time.sleep(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, type=os.path.abspath)
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--chars", type=int, default=100_000)
    parser.add_argument("--only", action="append", choices=KINDS)
    parser.add_argument("--settle", type=float, default=120)
    parser.add_argument("--warm-up", action="store_true")
    parser.add_argument("--cache", default=os.path.join(tempfile.gettempdir(),
                                                        "sorelvian-bench-soak"))
    options = parser.parse_args()
    kinds = options.only or KINDS
    library = job_folders(options.cache, FOLDERS)
    files = audio_files(os.path.join(options.cache, "audio"), [("60min", 3600)])
    text = diff_text(options.chars)

    hour_names = []

    def prepare(home):
        output = os.path.join(home.root, "Documents", "Sorelvian")
        os.makedirs(output)
        for name in os.listdir(library):
            if not name.startswith("."):
                shutil.copytree(os.path.join(library, name), os.path.join(output, name),
                                copy_function=os.link)
        hour_names.extend(hour_folders(output, files))

    with window(options.program, {"GST_PLUGIN_FEATURE_RANK": NO_SOUND_CARD}, prepare) as program:
        report(program, Soak(program, text, hour_names), kinds, options)

def work_round(soak, kinds):
    for kind in kinds:
        getattr(soak, kind)()
    soak.pause()


def report(program, soak, kinds, options):
    session = program.session
    program.wait_for_text(READY, 120)
    wait_for(lambda: session.execute(ROW_COUNT) == FOLDERS + HOUR_FILES + 1, "every row", 120)
    session.execute(FALLBACK)
    web = web_process(program.driver.pid)
    if options.warm_up:
        work_round(soak, kinds)
    start, took, stable = settled_pss(web, options.settle)
    each_round = {"normalise": f"{len(soak.text):,} characters normalised",
                  "generate": "a sentence generated",
                  "play": f"{HOUR_FILES} files of an hour played",
                  "rescan": f"{FOLDERS:,} job folders rescanned"}
    print(f"soak: {options.rounds} rounds of {', '.join(kinds)} "
          f"({', '.join(each_round[kind] for kind in kinds)}); web process PSS", flush=True)
    print(f"before the work      {start:7.0f} MB  (settled after {took:.0f} s"
          f"{', after a warm-up round' if options.warm_up else ''}"
          f"{'' if stable else ', not stable'})", flush=True)
    for number in range(1, options.rounds + 1):
        started = time.monotonic()
        work_round(soak, kinds)
        print(f"after round {number:<2}       {pss_mb(web):7.0f} MB  "
              f"({time.monotonic() - started:.0f} s)", flush=True)
    end, took, stable = settled_pss(web, options.settle)
    if web_process(program.driver.pid) != web:
        raise RuntimeError("the web process was replaced during the soak")
    growth = end / start - 1
    verdict = "met" if growth <= GOAL else "missed"
    print(f"after the work       {end:7.0f} MB  (settled after {took:.0f} s"
          f"{'' if stable else ', not stable'})")
    print(f"growth               {100 * growth:+7.1f} %   (floor: within {100 * GOAL:.0f} %)  "
          f"{verdict}")


if __name__ == "__main__":
    main()
