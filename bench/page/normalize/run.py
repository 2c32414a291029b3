#!/usr/bin/env python3
"""Normalisation of a long text in the real window, and typing with its diff shown.

The program starts under Xvfb through WebKitWebDriver in a throwaway home (the end-to-end tests'
harness) with its reference speech server, whose /normalize streams a "scanning" and a
"chunk_done" object for each chunk of the text (at most 240 characters, cut at sentence ends),
each "chunk_done" carrying the whole text so far, then "done". The text is the diff benchmark's
(bench/page/diff/texts.mjs) of 100,000 characters, numbers, dates, amounts and percentages in
every sentence.

Per run, the text goes into the editor whole, the normalise button is clicked, and until the
button says the text is normalised (that time too, polled every 50 ms):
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
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))

from window import (  # noqa: E402
    READY, PeakWatch, diff_text, normalise, pss_mb, put_text, spread, web_process, window)
from harness import wait_for  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "resources", "99_audio_generation", "04_src"))
from normalizer import chunk_spans  # noqa: E402

SIZE = 100_000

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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, type=os.path.abspath)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--keys", type=int, default=40)
    options = parser.parse_args()

    old = diff_text(SIZE)
    chunks = len(chunk_spans(old))

    with window(options.program) as program:
        results = run(program, old, options.runs, options.keys)

    blocks, took, before, peaks, after, keys, marks, normalised = results
    own_size_mb = 2 * (len(old) + normalised) / 1e6
    rises = [peak - start for peak, start in zip(peaks, before)]
    print(f"normalisation of {len(old):,} characters into {normalised:,}: {chunks} chunk_done "
          f"events of the whole text so far, {options.runs} runs, min / median / max")
    print(f"longest main-thread block    {spread(blocks, 'ms')}   (goal: under 100 ms)")
    print(f"click → normalised mark      {spread(took, 's', 2)}")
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
    blocks, took, before, peaks, after = [], [], [], [], []
    keys, marks = [], 0
    for _ in range(runs):
        # From the text as typed: the highlight cleared, the source the pasted text.
        put_text(session, old)
        time.sleep(2)
        before.append(pss_mb(web))
        watch = PeakWatch(lambda: pss_mb(web), 0.05)
        session.execute(HEARTBEAT)
        started = time.monotonic()
        normalise(session)
        took.append(time.monotonic() - started)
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
    return blocks, took, before, peaks, after, keys, marks, normalised


if __name__ == "__main__":
    main()
