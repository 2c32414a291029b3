#!/usr/bin/env python3
"""Where the time of the synthesis figure goes: the reference server's stages, run in this
process on the text the figure speaks, beside one espeak-ng call of the same text and the mp3
conversion that the program runs on the merged file once the server is done.

    python3 bench/synthesis_stages.py [--runs N] [--sources DIR]

--sources measures the server sources of another checkout (an older one, to compare). Each
stage is a median of wall seconds, and where it says so of CPU seconds (this process's
threads and the programs it ran), which a busy machine changes less:
  normalising                the rule-based normaliser on the whole text (run first)
  first sentence             from the request to the first "segment" event
  every sentence             from the request to the last "segment" event
  done                       from the request to "done" (the merged file in place)
  merging after the last     from the last "segment" event to "done"
  done, on one speaker       the same with the sentences spoken one after another
  one espeak-ng call         espeak-ng on the whole normalised text, into one file
  mp3 conversion             ffmpeg on the merged file with the program's own arguments,
                             the whole of it after "done" (as the program ran it before it
                             fed ffmpeg the merged file while the server writes it)
  mp3 on a pipe, after done  a conversion reading the audio from a pipe while the sentences
                             are spoken: what is left of it after "done" (the program's way
                             now; `native_bench synthesize` reports its own split)
"""

import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time
import wave
from pathlib import Path

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
SPEAKER = "Sorelvian_comnon_voice_01"  # the program's default voice
MP3 = ["-codec:a", "libmp3lame", "-b:a", "192k"]  # the program's codec arguments for mp3


def bench_text():
    sys.path.insert(0, HERE)
    from run import SENTENCE  # noqa: E402  (the figure's own text)
    return (SENTENCE * (2000 // len(SENTENCE) + 1))[:2000]


def cpu_seconds():
    """CPU time of this process's threads and of its children that have ended."""
    own = resource.getrusage(resource.RUSAGE_SELF)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def timed_events(synthesis, request, find_voice, espeak, on_event=None):
    """{"first", "last", "done"}: seconds from the request to those events, "cpu" the CPU
    seconds it cost, espeak-ng's included."""
    started, cpu = time.monotonic(), cpu_seconds()
    marks = {}
    for event in synthesis.synthesize_events(request, find_voice, espeak):
        now = time.monotonic() - started
        if on_event:
            on_event(event)
        if event["event"] == "segment":
            marks.setdefault("first", now)
            marks["last"] = now
        elif event["event"] == "done":
            marks["done"] = now
            marks["merged"] = event["merged_path"]
        elif event["event"] == "error":
            raise RuntimeError(event["message"])
    marks["cpu"] = cpu_seconds() - cpu
    return marks


def timed_run(argv):
    """(seconds, CPU seconds) of a program's run."""
    started, cpu = time.monotonic(), cpu_seconds()
    subprocess.run(argv, check=True)
    return time.monotonic() - started, cpu_seconds() - cpu


class PipeConversion:
    """ffmpeg turning raw samples from its standard input into an mp3, fed from the segment
    files as the events name them (the server itself would hand over what it holds)."""

    def __init__(self, target):
        self.target = target
        self.process = None
        self.paragraph = 1

    def __call__(self, event):
        if event["event"] != "segment":
            return
        with wave.open(event["path"]) as audio:
            rate = audio.getframerate()
            if self.process is None:
                self.process = subprocess.Popen(
                    ["ffmpeg", "-y", "-loglevel", "error", "-f", "s16le", "-ar", str(rate),
                     "-ac", "1", "-i", "pipe:0", *MP3, self.target], stdin=subprocess.PIPE)
            if event["paragraph"] != self.paragraph:
                self.paragraph = event["paragraph"]
                self.process.stdin.write(b"\0" * int(rate * 0.35) * 2)
            self.process.stdin.write(audio.readframes(audio.getnframes()))

    def finish(self):
        started = time.monotonic()
        self.process.stdin.close()
        if self.process.wait() != 0:
            raise RuntimeError("ffmpeg failed on the pipe")
        return time.monotonic() - started


def run_once(modules, text, work):
    """{stage: (seconds, CPU seconds or None)} of one run."""
    synthesis, normalizer, context = modules
    request = {"text": text, "speaker": SPEAKER, "output_dir": work, "skip_llm": False}
    sample = {}
    started = time.monotonic()
    normalised = normalizer.expand(text)
    sample["normalising"] = (time.monotonic() - started, None)

    marks = timed_events(synthesis, request, context.find_voice, context.espeak)
    sample["first sentence"] = (marks["first"], None)
    sample["every sentence"] = (marks["last"], None)
    sample["done"] = (marks["done"], marks["cpu"])
    sample["merging after the last"] = (marks["done"] - marks["last"], None)

    speakers, synthesis.SPEAKERS = synthesis.SPEAKERS, 1
    try:
        alone = timed_events(synthesis, request, context.find_voice, context.espeak)
    finally:
        synthesis.SPEAKERS = speakers
    sample["done, on one speaker"] = (alone["done"], alone["cpu"])

    voice = context.find_voice(SPEAKER)
    wpm, pitch = synthesis.espeak_settings(voice, 1.0, 0.0)
    with tempfile.TemporaryDirectory(dir=work) as scratch:
        text_file = os.path.join(scratch, "text.txt")
        with open(text_file, "w", encoding="utf-8") as out:
            out.write(normalised)
        sample["one espeak-ng call"] = timed_run(
            [context.espeak, "-v", voice["espeak_voice"], "-s", str(wpm), "-p", str(pitch),
             "-w", os.path.join(scratch, "one.wav"), "-f", text_file])
        sample["mp3 conversion"] = timed_run(
            ["ffmpeg", "-y", "-loglevel", "error", "-i", marks["merged"], *MP3,
             os.path.join(scratch, "merged.mp3")])
        piped = PipeConversion(os.path.join(scratch, "piped.mp3"))
        timed_events(synthesis, request, context.find_voice, context.espeak, piped)
        sample["mp3 on a pipe, after done"] = (piped.finish(), None)
    return sample


def load(sources):
    sys.path.insert(0, sources)
    import normalizer  # noqa: E402
    import server  # noqa: E402
    import synthesis  # noqa: E402
    import voices  # noqa: E402
    context = server.ServerContext(voices.VoiceCatalog([Path(sources).parent]))
    server.load(context)
    return synthesis, normalizer, context


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sources", default=os.path.join(
        SOURCE_DIR, "resources", "99_audio_generation", "04_src"))
    parser.add_argument("--work", default=os.path.join(SOURCE_DIR, "build", "bench-work"))
    options = parser.parse_args()
    modules = load(os.path.realpath(options.sources))
    text = bench_text()
    os.makedirs(options.work, exist_ok=True)
    samples = []
    with tempfile.TemporaryDirectory(dir=options.work) as work:
        for _ in range(options.runs):
            samples.append(run_once(modules, text, work))
    print(f"synthesis stages, {len(text):,} characters, {os.cpu_count()} cores, "
          f"{options.runs} runs, {modules[0].SPEAKERS} speakers")
    print(f"{'stage':<28}{'min s':>8}{'median s':>10}{'max s':>8}{'median CPU s':>14}")
    for stage in samples[0]:
        seconds = [sample[stage][0] for sample in samples]
        cpu = [sample[stage][1] for sample in samples if sample[stage][1] is not None]
        print(f"{stage:<28}{min(seconds):>8.3f}{statistics.median(seconds):>10.3f}"
              f"{max(seconds):>8.3f}" + (f"{statistics.median(cpu):>14.3f}" if cpu else ""))

if __name__ == "__main__":
    main()
