"""What the benchmarks of the real window share: the web view's page process and its memory, a
sampler of a figure's peak, the texts and audio files they load, and the page's scripts that
more than one of them runs. The window itself is the end-to-end tests' harness."""

import array
import contextlib
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

from harness import (  # noqa: E402
    Display, Home, Program, SessionBus, descendants, require, wait_for, xpath_literal)

READY = "Hệ thống sẵn sàng"
# Without a sound card the player would first try each audio sink that fails to connect, on
# the page's thread, which a machine with sound does not pay.
NO_SOUND_CARD = "pulsesink:NONE,jackaudiosink:NONE,oss4sink:NONE,osssink:NONE"

# The text put in whole, as one text node, and the editor told as by an input; the browser's own
# insertion of 100,000 characters line by line would take longer than all that is measured.
PASTE = """
const editor = document.querySelector('[role=textbox]');
editor.textContent = arguments[0];
editor.dispatchEvent(new InputEvent('input', { bubbles: true }));
"""

# window.__fallbackShown(heights): whether the waveform's bar heights (as the style gives
# them, joined by commas) are the pattern shown while a file's own bars are not known.
FALLBACK = """
const cycle = [25, 35, 45, 55, 65, 75, 85, 95, 85, 75, 65, 55, 45, 35, 25,
               30, 40, 50, 60, 70, 80, 90, 80, 70, 60, 50, 40, 30];
const fallback = Array.from({ length: 140 }, (_, k) => cycle[k % 28] + '%').join(',');
window.__fallbackShown = (heights) => heights === fallback;
"""

NORMALIZE = "Chuẩn hóa văn bản"
NORMALIZED = "Đã Chuẩn Hóa"


def put_text(session, text):
    """The editor holding the text as typed: a normalisation's highlight cleared, then the text
    put in whole."""
    clear = session.find_elements("//button[normalize-space(.)='Xóa Highlight']")
    if clear:
        session.click(clear[0])
    session.execute(PASTE, text)
    wait_for(lambda: f"{len(text)} ký tự" in session.execute("return document.body.innerText"),
             "the text in the editor", 120)


def normalise(session, timeout=600):
    """Clicks the normalise button and waits until it says the text is normalised."""
    session.click(session.find_elements(
        f"//button[normalize-space(.)={xpath_literal(NORMALIZE)}]")[0])
    wait_for(lambda: session.find_elements(
        f"//button[normalize-space(.)={xpath_literal(NORMALIZED)}]"), "the normalised mark",
        timeout)


ROW_NAMES = """
return [...document.querySelectorAll('[data-testid=audio-row]')].map((row) => row.children[1].innerText.trim());
"""


@contextlib.contextmanager
def window(binary, env=None, prepare=None):
    """The program under Xvfb through WebKitWebDriver, in a throwaway home that prepare(home)
    may fill first, with a session bus of its own; all of it ended and removed afterwards."""
    logs = tempfile.mkdtemp(prefix="sorelvian-bench-window-")
    display = Display(logs)
    bus = SessionBus()
    home = Home()
    try:
        if prepare:
            prepare(home)
        program = Program(binary, display, bus, home, os.path.join(logs, "program.log"), env=env)
        try:
            yield program
        finally:
            program.stop()
    finally:
        home.remove()
        bus.close()
        display.close()
        shutil.rmtree(logs, ignore_errors=True)


# --- the web process -------------------------------------------------------------------------

def web_processes(driver_pid):
    found = []
    for pid in descendants(driver_pid):
        try:
            with open(f"/proc/{pid}/comm") as comm:
                if comm.read().startswith("WebKitWebProces"):
                    found.append(pid)
        except OSError:
            continue
    return found


def web_process(driver_pid):
    """The web view's page process below the driver (or the program)."""
    found = web_processes(driver_pid)
    if not found:
        raise RuntimeError("no web process")
    return found[0]


def pss_mb(pid):
    """The process's proportional memory (/proc/PID/smaps_rollup)."""
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            if line.startswith("Pss:"):
                return int(line.split()[1]) / 1024
    return 0.0


def web_rss_mb(driver_pid):
    """The resident size of the program's web processes together."""
    total = 0
    for pid in web_processes(driver_pid):
        try:
            with open(f"/proc/{pid}/status") as status:
                total += next(int(line.split()[1]) for line in status
                              if line.startswith("VmRSS:"))
        except (OSError, StopIteration):
            continue
    return total / 1024


class PeakWatch:
    """The largest value of a figure while it runs, sampled every period seconds."""

    def __init__(self, measure, period):
        self.measure, self.period = measure, period
        self.peak = measure()
        self.running = True
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _watch(self):
        while self.running:
            self.peak = max(self.peak, self.measure())
            time.sleep(self.period)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.peak


def spread(values, unit, digits=0):
    return " / ".join(f"{value:,.{digits}f}" for value in
                      (min(values), statistics.median(values), max(values))) + f" {unit}"


# --- what the page is given ------------------------------------------------------------------

def diff_text(size):
    """The diff benchmark's old text of about size characters (bench/page/diff/texts.mjs)."""
    script = ("import { texts } from " + json.dumps(os.path.join(HERE, "diff", "texts.mjs")) +
              f"; process.stdout.write(JSON.stringify(texts({size})));")
    return json.loads(subprocess.run(["node", "--input-type=module", "-e", script], check=True,
                                     capture_output=True, text=True).stdout)[0]


RATE = 44100
# Loudness steps of one second each: a waveform with a shape, the same on every run.
LEVELS = [0.05 + 0.9 * abs(math.sin(step * 0.37)) for step in range(64)]


def make_wav(path, seconds):
    blocks = []
    for level in LEVELS:
        amplitude = int(32767 * level)
        blocks.append(array.array("h", (int(amplitude * math.sin(2 * math.pi * 220 * i / RATE))
                                        for i in range(RATE))).tobytes())
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        for second in range(seconds):
            out.writeframes(blocks[second % len(blocks)])


def audio_files(cache, lengths, formats=("wav", "mp3")):
    """For each (label, seconds) of lengths a WAV file and its MP3 (as the program writes it:
    libmp3lame, 192 kbit/s), made once into the cache folder: {(label, format): path}."""
    os.makedirs(cache, exist_ok=True)
    made = {}
    for label, seconds in lengths:
        wav = os.path.join(cache, f"bench_{label}.wav")
        if not os.path.exists(wav):
            make_wav(wav + ".part", seconds)
            os.replace(wav + ".part", wav)
        mp3 = os.path.join(cache, f"bench_{label}.mp3")
        if "mp3" in formats and not os.path.exists(mp3):
            subprocess.run([require("ffmpeg"), "-v", "error", "-y", "-i", wav, "-codec:a",
                            "libmp3lame", "-b:a", "192k", "-f", "mp3", mp3 + ".part"], check=True)
            os.replace(mp3 + ".part", mp3)
        for fmt in formats:
            made[(label, fmt)] = wav if fmt == "wav" else mp3
    return made


def link_or_copy(source, target):
    try:
        os.link(source, target)
    except OSError:
        shutil.copy(source, target)
