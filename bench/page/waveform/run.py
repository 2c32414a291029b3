#!/usr/bin/env python3
"""The player's waveform in the real window: the time from the click that makes a file the
player's row (its URL changes) to its own bars drawn, for files of 10 seconds, 10 minutes and 60
minutes in WAV and MP3, and how far the web process's memory rises meanwhile. The goal is under
300 ms for 10 minutes; an hour must not take the web process's memory anywhere near the size of
its decoded floats (44.1 kHz mono: 635 MB).

The program starts under Xvfb through WebKitWebDriver in a throwaway home (the end-to-end tests'
harness) with the files in job folders of its output folder; each file is clicked RUNS times,
alternating with another, and the median, minimum and maximum are reported.

    bench/page/waveform/run.py --program build/sorelvian [--cache DIR] [--runs 5]

The files are made once with Python and ffmpeg (MP3 as the program writes it: libmp3lame,
192 kbit/s) into the cache folder, by default a folder under the system's temporary folder.
"""

import argparse
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))

from window import (  # noqa: E402
    FALLBACK, NO_SOUND_CARD, ROW_NAMES, PeakWatch, audio_files, link_or_copy, web_rss_mb, window)
from harness import wait_for  # noqa: E402

LENGTHS = (("10s", 10), ("10min", 600), ("60min", 3600))
FORMATS = ("wav", "mp3")

# Stamps the click on a row and the moment the waveform's bars change after it, then waits for
# the frame that shows them.
MEASURE = """
const [rowIndex, done] = [arguments[0], arguments[arguments.length - 1]];
const heights = () => {
  const area = document.querySelector('[data-testid=waveform]');
  return area ? [...area.children].map((bar) => bar.style.height).join(',') : '';
};
const row = document.querySelectorAll('[data-testid=audio-row]')[rowIndex];
const name = row.children[1].innerText.trim();
const before = heights();
const started = performance.now();
let rendered = -1;
const check = () => {
  if (rendered < 0 && document.body.innerText.includes(': ' + name)) rendered = performance.now() - started;
  const now = heights();
  if (now && now !== before && !window.__fallbackShown(now)) {
    observer.disconnect();
    requestAnimationFrame(() => done([performance.now() - started, rendered]));
  }
};
const observer = new MutationObserver(check);
observer.observe(document.body, { subtree: true, childList: true, attributes: true,
                                  attributeFilter: ['style'] });
row.children[2].click();
setTimeout(() => { observer.disconnect(); done([-1, rendered]); }, 60000);
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, type=os.path.abspath)
    parser.add_argument("--cache", default=os.path.join(tempfile.gettempdir(),
                                                        "sorelvian-bench-waveform"))
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    files = audio_files(options.cache, LENGTHS, FORMATS)

    def prepare(home):
        output = os.path.join(home.root, "Documents", "Sorelvian")
        for (label, fmt), path in files.items():
            folder = os.path.join(output, f"{label}_{fmt}")
            os.makedirs(folder)
            link_or_copy(path, os.path.join(folder, os.path.basename(path)))

    with window(options.program, {"GST_PLUGIN_FEATURE_RANK": NO_SOUND_CARD}, prepare) as program:
        run(program, files, options.runs)

def run(program, files, runs):
    session = program.session
    wait_for(lambda: len(session.execute(ROW_NAMES)) == len(files), "the files in the list", 30)
    session.execute(FALLBACK)
    names = session.execute(ROW_NAMES)
    # "row shown": the click until the player bar names the file (the page's own rendering and
    # the player's start, which every click pays); "bars": until the file's bars are drawn.
    print(f"{'file':<8}{'format':<8}{'row shown ms':>13}{'bars ms':>9}{'min':>8}{'max':>8}"
          f"{'web RSS rise MB':>18}")
    for label, _ in LENGTHS:
        for fmt in FORMATS:
            index = names.index(os.path.basename(files[(label, fmt)]))
            # Another file of another shape between the runs, so that each run is a change of
            # URL to this one and its bars differ from those shown before.
            other_label = "10min" if label == "10s" else "10s"
            other = names.index(os.path.basename(files[(other_label, FORMATS[fmt == "wav"])]))
            times, renders = [], []
            base = web_rss_mb(program.driver.pid)
            watch = PeakWatch(lambda: web_rss_mb(program.driver.pid), 0.02)
            for _ in range(runs):
                session.execute_async(MEASURE, other, timeout=70)
                time.sleep(0.5)
                elapsed, rendered = session.execute_async(MEASURE, index, timeout=70)
                times.append(elapsed)
                renders.append(rendered)
                time.sleep(0.5)
            rise = watch.stop() - base
            print(f"{label:<8}{fmt:<8}{statistics.median(renders):>13.0f}"
                  f"{statistics.median(times):>9.0f}{min(times):>8.0f}{max(times):>8.0f}"
                  f"{rise:>18.0f}", flush=True)


if __name__ == "__main__":
    main()
