#!/usr/bin/env python3
"""Normalisation of a long text in the real window, and typing with its diff shown.

The program starts under Xvfb through WebKitWebDriver in a throwaway home (the end-to-end tests'
harness) with its reference speech server, whose /normalize streams a "scanning" and a
"chunk_done" object for each chunk of the text (at most 240 characters, cut at sentence ends),
each "chunk_done" carrying the whole text so far, then "done". The text is the diff benchmark's
(bench/page/diff/texts.mjs) of 100,000 characters, numbers, dates, amounts and percentages in
every sentence.

Per run, the text goes into the editor whole, the normalise button is clicked, and until the
button says the text is normalised:
  - the longest block of the page's main thread, from a 50 ms heartbeat in the page (the longest
    gap between two beats, less the 50 ms);
  - the web process's proportional memory (PSS, /proc/PID/smaps_rollup), sampled every 50 ms:
    before, at its peak, and 5 s after the end;
then KEYS keys are typed in the middle of the text with the diff shown (one character inserted
at the caret as typing does, each waited for until the page has drawn the frame after it).

Goals: no block over 100 ms; the memory's rise at its peak under twice the text's own size in
the page (the source and the normalised text in UTF-16); under 50 ms a key.

    bench/page/normalize/run.py --program build/sorelvian [--runs 3] [--keys 40]

It starts the speech server on its port: run it under the port's lock.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "e2e"))

from harness import (  # noqa: E402
    Display, Home, Program, SessionBus, descendants, wait_for, xpath_literal)

sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "resources", "99_audio_generation", "04_src"))
from normalizer import chunk_spans  # noqa: E402

SIZE = 100_000
READY = "Hệ thống sẵn sàng"
NORMALIZED = "Đã Chuẩn Hóa"

# Beats every 50 ms and keeps the longest gap; the page's own timer, so a block of its main
# thread shows as a late beat.
HEARTBEAT = """
const beat = { last: performance.now(), longest: 0 };
window.__beat = beat;
beat.timer = setInterval(() => {
  const now = performance.now();
  beat.longest = Math.max(beat.longest, now - beat.last - 50);
  beat.last = now;
}, 50);
"""
STOP_HEARTBEAT = "clearInterval(window.__beat.timer); return window.__beat.longest;"
# The text put in whole, as one text node, and the editor told as by an input; the browser's own
# insertion of 100,000 characters line by line would take longer than all that is measured.
PASTE = """
const editor = document.querySelector('[role=textbox]');
editor.textContent = arguments[0];
editor.dispatchEvent(new InputEvent('input', { bubbles: true }));
"""
# Types the keys one after another in the middle of the text, each measured from the key until
# the frame after the page's answer to it is drawn.
TYPE_KEYS = """
const [count, done] = [arguments[0], arguments[arguments.length - 1]];
const editor = document.querySelector('[role=textbox]');
editor.focus();
const lines = editor.children;
const line = lines[Math.floor(lines.length / 2)];
const range = document.createRange();
range.selectNodeContents(line);
range.collapse(false);
getSelection().removeAllRanges();
getSelection().addRange(range);
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
(async () => {
  const times = [];
  for (let k = 0; k < count; k++) {
    const started = performance.now();
    document.execCommand('insertText', false, 'a');
    await frame();
    await frame();
    times.push(performance.now() - started);
  }
  done([times, editor.querySelectorAll('mark').length]);
})();
"""


def source_text():
    """The diff benchmark's old text."""
    script = ("import { texts } from " + json.dumps(os.path.join(HERE, "..", "diff", "texts.mjs")) +
              f"; process.stdout.write(JSON.stringify(texts({SIZE})));")
    return json.loads(subprocess.run(["node", "--input-type=module", "-e", script], check=True,
                                     capture_output=True, text=True).stdout)[0]


def web_process(driver_pid):
    for pid in descendants(driver_pid):
        try:
            with open(f"/proc/{pid}/comm") as comm:
                if comm.read().startswith("WebKitWebProces"):
                    return pid
        except OSError:
            continue
    raise RuntimeError("no web process")


def pss_mb(pid):
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            if line.startswith("Pss:"):
                return int(line.split()[1]) / 1024
    return 0.0


class PssWatch:
    def __init__(self, pid):
        self.pid = pid
        self.peak = pss_mb(pid)
        self.running = True
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _watch(self):
        while self.running:
            self.peak = max(self.peak, pss_mb(self.pid))
            time.sleep(0.05)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.peak


def spread(values, unit, digits=0):
    return " / ".join(f"{value:,.{digits}f}" for value in
                      (min(values), statistics.median(values), max(values))) + f" {unit}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, type=os.path.abspath)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--keys", type=int, default=40)
    options = parser.parse_args()

    old = source_text()
    chunks = len(chunk_spans(old))

    work = tempfile.mkdtemp(prefix="sorelvian-bench-normalize-")
    display = Display(work)
    bus = SessionBus()
    home = Home()
    try:
        program = Program(options.program, display, bus, home, os.path.join(work, "program.log"))
        try:
            results = run(program, old, options.runs, options.keys)
        finally:
            program.stop()
    finally:
        home.remove()
        bus.close()
        display.close()
        shutil.rmtree(work, ignore_errors=True)

    blocks, before, peaks, after, keys, marks, normalised = results
    own_size_mb = 2 * (len(old) + normalised) / 1e6
    rises = [peak - start for peak, start in zip(peaks, before)]
    print(f"normalisation of {len(old):,} characters into {normalised:,}: {chunks} chunk_done "
          f"events of the whole text so far, {options.runs} runs, min / median / max")
    print(f"longest main-thread block    {spread(blocks, 'ms')}   (goal: under 100 ms)")
    print(f"web process PSS before       {spread(before, 'MB')}")
    print(f"web process PSS at its peak  {spread(peaks, 'MB')}")
    print(f"rise at the peak             {spread(rises, 'MB', 1)}   (goal: under "
          f"{2 * own_size_mb:.1f} MB, twice the texts' {own_size_mb:.1f} MB)")
    print(f"PSS 5 s after the end        {spread(after, 'MB')}")
    print(f"typing with the diff shown ({marks:,} highlights), {len(keys)} keys: "
          f"{spread(keys, 'ms a key', 1)}, {1000 * len(keys) / sum(keys):.1f} keys/s "
          "(goal: under 50 ms a key)")


def run(program, old, runs, key_count):
    session = program.session
    wait_for(lambda: READY in session.execute("return document.body.innerText"),
             "the speech server", 120)
    web = web_process(program.driver.pid)
    blocks, before, peaks, after = [], [], [], []
    keys, marks = [], 0
    for _ in range(runs):
        # From the text as typed: the highlight cleared, the source the pasted text.
        clear = session.find_elements("//button[normalize-space(.)='Xóa Highlight']")
        if clear:
            session.click(clear[0])
        session.execute(PASTE, old)
        wait_for(lambda: f"{len(old)} ký tự" in session.execute("return document.body.innerText"),
                 "the pasted text in the editor", 120)
        time.sleep(2)
        before.append(pss_mb(web))
        watch = PssWatch(web)
        session.execute(HEARTBEAT)
        session.click(session.find_elements(
            f"//button[normalize-space(.)={xpath_literal('Chuẩn hóa văn bản')}]")[0])
        wait_for(lambda: session.find_elements(
            f"//button[normalize-space(.)={xpath_literal(NORMALIZED)}]"), "the normalised mark", 600)
        session.execute_async("const done = arguments[0]; requestAnimationFrame(() => "
                              "requestAnimationFrame(() => done()));")
        blocks.append(session.execute(STOP_HEARTBEAT))
        peaks.append(watch.stop())
        normalised = session.execute(
            "return +/(\\d+) ký tự/.exec(document.body.innerText)[1]")
        time.sleep(5)
        after.append(pss_mb(web))
        times, marks = session.execute_async(TYPE_KEYS, key_count, timeout=600)
        keys += times
    return blocks, before, peaks, after, keys, marks, normalised


if __name__ == "__main__":
    main()
