#!/usr/bin/env python3
"""The benchmarks: each of the program's main costs measured beside its floor on the same
machine in one run, the two sides alternating run by run, printed as a table of min / median /
max, the ratio of the medians and, where it matters, the peak memory.

Run through tools/bench.sh, which builds what this needs and holds the speech server's port.
Every file it makes lies in a work folder of its own under the build folder."""

import argparse
import ctypes
import datetime
import json
import os
import platform
import re
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import types
import zipfile
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
import harness  # noqa: E402  (the end-to-end tests' display, home and driver)
sys.path.insert(0, os.path.join(HERE, "page"))
from window import web_process  # noqa: E402  (the web view's page process below the program)

SERVER_PORT = 7787


class Figure:
    """One row of the table: the program's samples beside the floor's."""

    def __init__(self, name, unit, higher_is_better=False):
        self.name, self.unit, self.higher_is_better = name, unit, higher_is_better
        self.program, self.floor, self.memory = [], [], []

    def ratio(self):
        program, floor = statistics.median(self.program), statistics.median(self.floor)
        return program / floor if floor else float("nan")

    def row(self):
        def spread(samples):
            return " / ".join(format_value(value, self.unit)
                              for value in (min(samples), statistics.median(samples), max(samples)))
        memory = f"{max(self.memory):.0f} MB" if self.memory else ""
        # A floor of nothing (an idle page that draws no frame) has no ratio.
        ratio = f"{self.ratio():.2f}" if statistics.median(self.floor) else "—"
        return [self.name, spread(self.program), spread(self.floor), ratio, memory]


def format_value(value, unit):
    if unit == "s":
        return f"{value:.3f} s"
    if unit == "MB":
        return f"{value:.0f} MB"
    if unit == "%":
        return f"{value:.1f} %"
    return f"{value:,.0f} {unit}".rstrip()


def alternate(figure, runs, program, floor):
    """Runs the two sides in turn; each returns its sample, the program also its memory."""
    for _ in range(runs):
        sample = program()
        if isinstance(sample, tuple):
            sample, memory = sample
            figure.memory.append(memory)
        figure.program.append(sample)
        figure.floor.append(floor())
    return figure


# --- processes -------------------------------------------------------------------------------

IN_OPEN = 0x20
libc = ctypes.CDLL(None, use_errno=True)


class OpenWatch:
    """Sees the first opening of one file name in a folder (inotify)."""

    def __init__(self, folder, name):
        self.name = name.encode()
        self.fd = libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, folder.encode(), IN_OPEN) < 0:
            raise OSError(ctypes.get_errno(), "inotify")

    def wait(self, timeout=30):
        deadline = time.monotonic() + timeout
        import select
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.fd], [], [], deadline - time.monotonic())
            if not ready:
                break
            data = os.read(self.fd, 65536)
            offset = 0
            while offset < len(data):
                _, _, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0")
                offset += 16 + length
                if name == self.name:
                    return
        raise TimeoutError(f"{self.name.decode()} was never opened")

    def close(self):
        os.close(self.fd)


def pss_mb(pid):
    """The proportional memory of a process and all of its descendants."""
    total = 0
    for member in [pid, *harness.descendants(pid)]:
        try:
            with open(f"/proc/{member}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            continue
    return total / 1024


class Surroundings:
    """The display, a work folder, and a PATH in which the program finds no python3 (so it
    starts no speech server of its own)."""

    def __init__(self, build):
        self.build = build
        self.work = os.path.join(build, "bench-work")
        os.makedirs(self.work, exist_ok=True)
        self.logs = tempfile.mkdtemp(prefix="logs-", dir=self.work)
        self.display = harness.Display(self.logs)
        self.bus = harness.SessionBus()
        self.links = tempfile.mkdtemp(prefix="path-", dir=self.work)
        self.path = harness.path_without("python3", self.links)

    def home(self):
        home = tempfile.mkdtemp(prefix="home-", dir=self.work)
        os.makedirs(os.path.join(home, "tmp"))
        return home

    def env(self, home):
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("XDG_", "WEBKIT_", "SORELVIAN_", "QUELTO_"))}
        env.update(DISPLAY=self.display.name, HOME=home, TMPDIR=os.path.join(home, "tmp"),
                   NO_AT_BRIDGE="1", PATH=self.path)
        return env

    def close(self):
        self.bus.close()
        self.display.close()
        for folder in (self.logs, self.links):
            shutil.rmtree(folder, ignore_errors=True)


def settings_folder(home):
    folder = os.path.join(home, ".config", "com.sorelvian.desktop")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.json"), "w") as settings:
        json.dump({"autoPlay": True, "saveHistory": True,
                   "outputDir": os.path.join(home, "audio")}, settings)
    return folder


def started_until_first_command(surroundings, argv, settle=0.0):
    """Starts a window program in a fresh home and waits until it opens its settings file,
    which the program does when the page's first command arrives. Returns the process, its
    start time and its home."""
    home = surroundings.home()
    folder = settings_folder(home)
    watch = OpenWatch(folder, "settings.json")
    started = time.monotonic()
    process = subprocess.Popen(argv(os.path.join(folder, "settings.json")),
                               env=surroundings.env(home), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        watch.wait()
    finally:
        watch.close()
    time.sleep(settle)
    return process, started, home


def end(process, home):
    os.killpg(process.pid, signal.SIGTERM)
    process.wait()
    shutil.rmtree(home, ignore_errors=True)


def start_figure(surroundings, runs, program_argv, floor_argv):
    def once(argv):
        process, started, home = started_until_first_command(surroundings, argv)
        end(process, home)
        return time.monotonic() - started
    return alternate(Figure("cold start: exec → first command → exit", "s"), runs,
                     lambda: once(program_argv), lambda: once(floor_argv))


def thread_count(pid):
    total = 0
    for member in [pid, *harness.descendants(pid)]:
        try:
            total += len(os.listdir(f"/proc/{member}/task"))
        except OSError:
            continue
    return total


def idle_figures(surroundings, runs, program_argv, floor_argv):
    """The memory and the threads of all processes, 3 s after the first command."""
    memory = Figure("idle memory, PSS of all processes, no server", "MB")
    threads = Figure("threads at idle, all processes", "")

    def once(argv, side):
        process, _, home = started_until_first_command(surroundings, argv, settle=3.0)
        getattr(memory, side).append(pss_mb(process.pid))
        getattr(threads, side).append(thread_count(process.pid))
        end(process, home)

    for _ in range(runs):
        once(program_argv, "program")
        once(floor_argv, "floor")
    return [memory, threads]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def stalled_server_path(surroundings):
    """A PATH whose python3 starts and never answers: the program finds its runtime and shows
    the main screen, which stays "connecting" with its pulsing indicator. (Without python3 the
    page shows the first-run set-up.)"""
    folder = os.path.join(surroundings.links, "stalled-python")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "python3"), "w") as stand_in:
        stand_in.write("#!/bin/sh\nexec sleep 30\n")
    os.chmod(os.path.join(folder, "python3"), 0o755)
    return folder + ":" + surroundings.path


def idle_cpu_figures(surroundings, runs, program_argv, floor_argv, window=5.0):
    """The web process's CPU over a few seconds of a page left alone, 3 s after the first
    command, in percent of one core: on the first-run screen and on the main screen while it
    connects; the floor's page draws nothing after its first frame."""
    figures = []
    for screen, path in (("first-run set-up", surroundings.path),
                         ("main screen connecting", stalled_server_path(surroundings))):
        figure = Figure(f"web process CPU at idle, {screen}", "%")

        def once(argv, side):
            saved, surroundings.path = surroundings.path, path
            try:
                process, _, home = started_until_first_command(surroundings, argv, settle=3.0)
            finally:
                surroundings.path = saved
            try:
                web = web_process(process.pid)
                used, started = cpu_seconds(web), time.monotonic()
                time.sleep(window)
                getattr(figure, side).append(
                    100 * (cpu_seconds(web) - used) / (time.monotonic() - started))
            finally:
                end(process, home)

        for _ in range(runs):
            once(program_argv, "program")
            once(floor_argv, "floor")
        figures.append(figure)
    return figures


# What the page has loaded once its first screen stands: its scripts and style sheets, its
# images, and each @font-face of its style sheets with the state of its face (the faces of
# document.fonts follow the rules in their order).
LOADED_AT_START = """
const faces = [...document.fonts];
const rules = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules])
  .filter((rule) => rule instanceof CSSFontFaceRule);
return {
  scripts: [...document.querySelectorAll("script[src], link[rel=modulepreload]")]
    .map((element) => element.src || element.href),
  styles: [...document.querySelectorAll("link[rel=stylesheet]")].map((link) => link.href),
  images: [...document.images].map((image) => image.src),
  fonts: rules.map((rule, index) => [rule.style.getPropertyValue("src"),
                                     faces[index] ? faces[index].status : "none"]),
};
"""


def page_bytes_section(build, surroundings):
    """The page's bytes at start: the document, the scripts it runs (the entry module with the
    modules it imports), the style sheet, the images and the fonts the first screen draws with,
    on the main screen 3 s after it is up; beside them the modules loaded on first use."""
    dist = os.path.join(build, "web", "dist")
    size = lambda path: os.path.getsize(os.path.join(dist, path.lstrip("/")))
    driven = Driven(surroundings, os.path.join(build, "sorelvian"),
                    stalled_server_path(surroundings))
    try:
        harness.wait_for(lambda: "Hệ thống đang khởi động..." in driven.program.text(),
                         "the main screen")
        time.sleep(3)
        loaded = driven.program.session.execute(LOADED_AT_START)
    finally:
        driven.close()
    local = lambda url: "/" + url.split("://", 1)[1].split("/", 1)[1].split("?")[0]
    start = {"/index.html"} | {local(url) for url in loaded["styles"] + loaded["images"]}
    # The entry module imports the screens' module at once (after its first call), so its
    # dynamic imports count as loaded at start; those of every other module are first use.
    entries = [local(url) for url in loaded["scripts"]]
    pending = list(entries)
    while pending:
        module = pending.pop()
        if module in start:
            continue
        start.add(module)
        with open(os.path.join(dist, module.lstrip("/")), encoding="utf-8") as code:
            text = code.read()
        found = re.findall(r"import\s*(?:[\w$*{}\s,]+from\s*)?[\"']\./([^\"']+)[\"']", text)
        if module in entries:
            found += re.findall(r"import\(\s*[`\"']\./([^`\"']+)[`\"']\s*\)", text)
        pending += [os.path.dirname(module) + "/" + name for name in found]
    fonts = {re.search(r'url\("?([^")]+)', src).group(1): status for src, status in loaded["fonts"]}
    start |= {local(url) if "://" in url else url for url, status in fonts.items()
              if status == "loaded"}
    every = {"/" + os.path.relpath(os.path.join(folder, name), dist)
             for folder, _, names in os.walk(dist) for name in names}
    later = sorted(every - start)
    lines = [f"{'file':<52} {'bytes':>9}"]
    lines += [f"{name:<52} {size(name):>9,}" for name in sorted(start)]
    lines.append(f"{'loaded at start':<52} {sum(map(size, start)):>9,}")
    lines.append(f"{'not loaded at start (' + str(len(later)) + ' files)':<52} "
                 f"{sum(map(size, later)):>9,}")
    return "page bytes at start (main screen, decompressed as served):\n\n```\n" + \
        "\n".join(lines) + "\n```\n"


# --- the page's road -------------------------------------------------------------------------

ROUND_TRIPS = """
const [count, inFlight, done] = arguments;
const started = performance.now();
let next = 0;
const worker = async () => {
  while (next < count) {
    next++;
    await window.__shell.invoke("tts_shutdown", {});
  }
};
Promise.all(Array.from({ length: inFlight }, worker)).then(
  () => done(count / ((performance.now() - started) / 1000)),
  (failure) => done("failed: " + failure));
"""

# Counts the "tts-progress" events of one job from the first to the last.
EVENTS = """
const [count, start, done] = arguments;
let seen = 0, first = 0, stop = () => {};
window.__shell.listen("tts-progress", (event) => {
  if (event.payload.event !== "progress") return;
  if (seen++ === 0) first = performance.now();
  if (seen === count) {
    stop();
    done(count / ((performance.now() - first) / 1000));
  }
}).then((unlisten) => {
  stop = unlisten;
  const [command, args] = start;
  window.__shell.invoke(command, args).catch(() => {});
});
"""


# From the call to the rows in the page's hands.
SCAN = """
const [folder, done] = arguments;
const started = performance.now();
window.__shell.invoke("scan_audio_files", { outputDir: folder }).then(
  (rows) => done([(performance.now() - started) / 1000, rows.length]),
  (failure) => done("failed: " + failure));
"""


class Driven:
    """A window program started by WebKitWebDriver, for the figures measured inside its page.
    path: the PATH it runs with; page: the folder of a built page for floor_window to show
    instead of its bare one."""

    def __init__(self, surroundings, binary, path=None, page=None):
        self.home_root = surroundings.home()
        settings_folder(self.home_root)

        os.environ["PATH"], saved = path or surroundings.path, os.environ["PATH"]
        try:
            self.program = harness.Program(binary, surroundings.display, surroundings.bus,
                                           types.SimpleNamespace(root=self.home_root),
                                           os.path.join(surroundings.logs, "driven.log"),
                                           env={"FLOOR_WINDOW_PAGE": page} if page else None)
        finally:
            os.environ["PATH"] = saved

    def run(self, script, *args, timeout=120):
        value = self.program.session.execute_async(script, *args, timeout=timeout)
        if isinstance(value, str):
            raise RuntimeError(value)
        return value

    def close(self):
        self.program.stop()
        shutil.rmtree(self.home_root, ignore_errors=True)


def round_trip_figures(program, floor, weighted_floor, runs):
    """The round trips beside the bare floor, and the sequential ones also beside the floor
    window showing the program's own page: the gap to the second is the program's native
    share, the gap between the two floors the page's."""
    sequential = alternate(Figure("command round trips, sequential", "/s", True), runs,
                           lambda: program.run(ROUND_TRIPS, 3000, 1),
                           lambda: floor.run(ROUND_TRIPS, 3000, 1))
    weighted = alternate(Figure("command round trips, sequential (floor: the program's page)",
                                "/s", True), runs,
                         lambda: program.run(ROUND_TRIPS, 3000, 1),
                         lambda: weighted_floor.run(ROUND_TRIPS, 3000, 1))
    parallel = alternate(Figure("command round trips, 64 in flight", "/s", True), runs,
                         lambda: program.run(ROUND_TRIPS, 10000, 64),
                         lambda: floor.run(ROUND_TRIPS, 10000, 64))
    return [sequential, weighted, parallel]


def page_scan_figure(program, work, runs):
    """The library scan as the page meets it, from the call to the rows in its hands."""
    root = library(work)

    def in_page():
        seconds, rows = program.run(SCAN, root)
        if rows != 10000:
            raise RuntimeError(f"the scan gave {rows} rows")
        return seconds
    return alternate(Figure("library scan through the page, 10,000 job folders "
                            "(floor: find -type f)", "s"), runs, in_page,
                     lambda: timed(["find", root, "-type", "f"]))


class FakeSpeechServer:
    """Answers every synthesis with a stream of progress events as fast as it can write them,
    then an error that ends the job. The stream is made once, before any run: only the job's
    folder is put in per request, so the server's own work stays out of the program's time."""

    PATH = "\0job-folder\0"

    def __init__(self, count):
        events = [{"event": "progress", "percent": index * 100 // count,
                   "message": f"Đang tạo đoạn {index}", "path": self.PATH}
                  for index in range(count)]
        events.append({"event": "error", "message": "kết thúc đo"})
        stream = "".join(f"data: {json.dumps(e, ensure_ascii=False)}\n\n" for e in events)
        placeholder = json.dumps(self.PATH)

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def do_POST(self):
                body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
                self.send_response(200)
                self.send_header("Content-Type", "text/event-stream")
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                folder = json.dumps(body.get("output_dir", ""), ensure_ascii=False)
                self.wfile.write(stream.replace(placeholder, folder).encode())

        self.server = ThreadingHTTPServer(("127.0.0.1", SERVER_PORT), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def event_figure(program, floor, runs, count=5000):
    server = FakeSpeechServer(count)
    try:
        def program_once():
            job = program.run(harness.INVOKE, "create_schedule_folder", {
                "outputDir": os.path.join(program.home_root, "audio"), "dateStr": "2026-12-16",
                "text": "xin chào", "rate": 1.0, "pitch": 0.0, "emotion": 50, "emphasis": 0,
                "pause": 30})
            if job[0] != "ok":
                raise RuntimeError(job[1])
            return program.run(EVENTS, count, ["tts_synthesize", {"text": "xin chào",
                                                                  "outputDir": job[1]}])

        payload = {"event": "progress", "percent": 1, "message": "Đang tạo đoạn", "path": "/x"}
        return alternate(Figure("synthesis events into the page, with a job folder", "/s", True),
                         runs, program_once,
                         lambda: floor.run(EVENTS, count, ["bench_emit",
                                                           {"count": count, "payload": payload}]))
    finally:
        server.close()


# --- native figures --------------------------------------------------------------------------

def timed(argv, **options):
    started = time.monotonic()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, **options)
    return time.monotonic() - started


def native(build, *args, archive_port=9):
    """A run of the program's side: its own seconds and peak memory. Its download locations
    lie on 127.0.0.1 at archive_port; only the download figure serves anything there."""
    env = {**os.environ, "SORELVIAN_TEST_ARCHIVE_PORT": str(archive_port)}
    out = subprocess.run([os.path.join(build, "bench", "native_bench"), *args],
                         capture_output=True, text=True, env=env)
    if out.returncode != 0:
        raise RuntimeError(f"native_bench {args[0]}: {out.stderr.strip()}")
    report = json.loads(out.stdout.strip().splitlines()[-1])
    return report["seconds"], report["peak_rss_mb"]


class FileServer:
    """Serves one file on 127.0.0.1 with sendfile, so the server costs both sides nothing."""

    def __init__(self, path):
        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                size = os.path.getsize(path)
                self.send_response(200)
                self.send_header("Content-Type", "application/zip")
                self.send_header("Content-Length", str(size))
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                with open(path, "rb") as source:
                    self.connection.sendfile(source)

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def download_figure(build, work, runs):
    archive = os.path.join(work, "download", "python.zip")
    if not os.path.exists(archive):
        os.makedirs(os.path.dirname(archive), exist_ok=True)
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as out:
            with out.open("python/blob.bin", "w", force_zip64=True) as blob:
                for _ in range(1024):
                    blob.write(os.urandom(1024 * 1024))
    server = FileServer(archive)
    url = f"http://127.0.0.1:{server.port}/python.zip"
    target = os.path.join(work, "download", "copy.zip")
    try:
        def floor():
            seconds = timed(["curl", "-s", "-o", target, url])
            os.remove(target)
            return seconds
        return alternate(Figure("download 1 GiB over loopback", "s"), runs,
                         lambda: native(build, "download", url, archive_port=server.port), floor)
    finally:
        server.close()


def unpack_archive(work):
    """601 MB in 30,306 entries of text-like content, deflated, in folders as a runtime has."""
    archive = os.path.join(work, "unpack", "runtime.zip")
    if os.path.exists(archive):
        return archive
    os.makedirs(os.path.dirname(archive), exist_ok=True)
    words = [w.encode() for w in "def return import class self value none true false for in "
             "if else while with yield lambda try except raise pass".split()]
    import random
    chooser = random.Random(7)
    total, entries = 601 * 1000 * 1000, 30306
    with zipfile.ZipFile(archive + ".part", "w", zipfile.ZIP_DEFLATED, compresslevel=6) as out:
        for index in range(entries):
            size = total // entries
            line = b" ".join(chooser.choice(words) for _ in range(12)) + b"\n"
            body = (line * (size // len(line) + 1))[:size - 16] + os.urandom(8).hex().encode()
            out.writestr(f"python/lib/pkg{index % 300:03d}/mod{index:05d}.py", body)
    os.rename(archive + ".part", archive)
    return archive


def unpack_figure(build, work, runs):
    archive = unpack_archive(work)
    destination = os.path.join(work, "unpack", "out")

    def side(argv):
        def once():
            shutil.rmtree(destination, ignore_errors=True)
            os.makedirs(destination)
            result = argv()
            shutil.rmtree(destination, ignore_errors=True)
            return result
        return once
    return alternate(Figure("unpacking 601 MB, 30,306 entries", "s"), runs,
                     side(lambda: native(build, "unpack", archive, destination)),
                     side(lambda: timed(["bsdtar", "-x", "-f", archive, "-C", destination])))


def library(work, folders=10000):
    root = os.path.join(work, "library")
    if os.path.exists(os.path.join(root, ".complete")):
        return root
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    header = b"RIFF" + struct.pack("<I", 36) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, 1, 22050, 44100, 2, 16) + b"data" + struct.pack("<I", 0)
    for index in range(folders):
        folder = os.path.join(root, f"2026-12-16_{index:05d}")
        os.makedirs(folder)
        with open(os.path.join(folder, "config.json"), "w") as config:
            json.dump({"status": "generated", "process": 100, "status_log": "Hoàn thành",
                       "speaker": "Sorelvian_comnon_voice_01", "format": "wav",
                       "file_name": f"bai_{index}", "rate": 1.0, "pitch": 0.0, "emotion": 50,
                       "emphasis": 0}, config, ensure_ascii=False)
        with open(os.path.join(folder, "metadata.json"), "w") as metadata:
            json.dump({"text": f"Bài đọc số {index}: xin chào các bạn.",
                       "speaker": "Sorelvian_comnon_voice_01", "duration": 3.5}, metadata,
                      ensure_ascii=False)
        with open(os.path.join(folder, f"bai_{index}.wav"), "wb") as audio:
            audio.write(header)
    open(os.path.join(root, ".complete"), "w").close()
    return root


def scan_figures(build, work, runs):
    root = library(work)
    listing = alternate(Figure("library scan, 10,000 job folders (floor: find -type f)", "s"),
                        runs, lambda: native(build, "scan", root),
                        lambda: timed(["find", root, "-type", "f"]))
    reading = Figure("library scan (floor: find \\| xargs cat of its JSON)", "s")
    reading.program = listing.program
    reading.memory = listing.memory
    for _ in range(runs):
        reading.floor.append(timed(["sh", "-c", 'find "$0" -name "*.json" -print0 | xargs -0 cat',
                                    root]))
    return [listing, reading]


SENTENCE = ("Hôm nay trời đẹp, chúng tôi đi dạo quanh hồ Gươm và ghé thăm đền Ngọc Sơn. ")


def synthesis_figure(build, work, runs):
    text = (SENTENCE * (2000 // len(SENTENCE) + 1))[:2000]
    folder = os.path.join(work, "synthesis")
    os.makedirs(folder, exist_ok=True)
    text_file = os.path.join(folder, "text.txt")
    with open(text_file, "w") as out:
        out.write(text)
    wav, mp3 = os.path.join(folder, "floor.wav"), os.path.join(folder, "floor.mp3")

    def floor():
        started = time.monotonic()
        subprocess.run(["espeak-ng", "-v", "vi", "-w", wav, "-f", text_file], check=True)
        subprocess.run(["ffmpeg", "-y", "-loglevel", "error", "-i", wav, mp3], check=True)
        return time.monotonic() - started
    return alternate(Figure("synthesis of 2,000 Vietnamese characters to mp3", "s"), runs,
                     lambda: native(build, "synthesize", text_file, "mp3"), floor)


# --- the table -------------------------------------------------------------------------------

def table(figures):
    rows = [["figure", "program min / median / max", "floor min / median / max",
             "ratio", "peak memory"]] + [figure.row() for figure in figures]
    lines = ["| " + " | ".join(row) + " |" for row in rows]
    lines.insert(1, "|" + "---|" * len(rows[0]))
    return "\n".join(lines)


def machine():
    with open("/proc/cpuinfo") as info:
        model = next((line.split(":", 1)[1].strip() for line in info
                      if line.startswith("model name")), platform.processor())
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    return f"{model}, {os.cpu_count()} cores, {memory:.0f} GiB, {platform.platform()}"


GROUPS = ("start", "memory", "cpu", "bytes", "page", "download", "unpack", "scan", "synthesis",
          "diff", "waveform", "library", "normalize", "soak")


def page_benchmarks(build, work, wanted, runs):
    """The page's own figures, each measured beside its goal by a script of its own: the
    editor's diff in Node, the player's waveform, the audio library, a long text's
    normalisation and a session of heavy use in the real window."""
    scripts = {
        "diff": ["node", os.path.join(HERE, "page", "diff", "run.mjs")],
        "waveform": [sys.executable, os.path.join(HERE, "page", "waveform", "run.py"),
                     "--program", os.path.join(build, "sorelvian"), "--runs", str(runs),
                     "--cache", os.path.join(work, "waveform")],
        "library": [sys.executable, os.path.join(HERE, "page", "library", "run.py"),
                    "--program", os.path.join(build, "sorelvian"), "--runs", str(runs),
                    "--cache", os.path.join(work, "library-page")],
        "normalize": [sys.executable, os.path.join(HERE, "page", "normalize", "run.py"),
                      "--program", os.path.join(build, "sorelvian"), "--runs", str(runs)],
        # Its rounds are the work; the runs do not repeat it.
        "soak": [sys.executable, os.path.join(HERE, "page", "soak", "run.py"),
                 "--program", os.path.join(build, "sorelvian"),
                 "--cache", os.path.join(work, "soak")],
    }
    sections = []
    for name, argv in scripts.items():
        if name in wanted:
            out = subprocess.run(argv, check=True, capture_output=True, text=True)
            sections.append(f"{name}:\n\n```\n{out.stdout.strip()}\n```\n")
    return sections


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", action="append", choices=GROUPS)
    parser.add_argument("--output", help="also write the table to this file")
    options = parser.parse_args()
    build = os.path.realpath(options.build)
    program = os.path.join(build, "sorelvian")
    floor = os.path.join(build, "bench", "floor_window")
    wanted = options.only or GROUPS
    surroundings = Surroundings(build)
    figures, sections = [], []
    try:
        if "start" in wanted:
            figures.append(start_figure(surroundings, options.runs, lambda _: [program],
                                        lambda touch: [floor, "--touch", touch]))
        if "memory" in wanted:
            figures += idle_figures(surroundings, options.runs, lambda _: [program],
                                    lambda touch: [floor, "--touch", touch])
        if "cpu" in wanted:
            figures += idle_cpu_figures(surroundings, options.runs, lambda _: [program],
                                        lambda touch: [floor, "--touch", touch])
        if "bytes" in wanted:
            sections.append(page_bytes_section(build, surroundings))
        if "page" in wanted:
            driven = [Driven(surroundings, program), Driven(surroundings, floor),
                      Driven(surroundings, floor, page=os.path.join(build, "web", "dist"))]
            try:
                figures += round_trip_figures(*driven, options.runs)
                figures.append(event_figure(*driven[:2], options.runs))
                figures.append(page_scan_figure(driven[0], surroundings.work, options.runs))
            finally:
                for side in driven:
                    side.close()
        if "download" in wanted:
            figures.append(download_figure(build, surroundings.work, options.runs))
        if "unpack" in wanted:
            figures.append(unpack_figure(build, surroundings.work, options.runs))
        if "scan" in wanted:
            figures += scan_figures(build, surroundings.work, options.runs)
        if "synthesis" in wanted:
            figures.append(synthesis_figure(build, surroundings.work, options.runs))
    finally:
        surroundings.close()
    sections += page_benchmarks(build, surroundings.work, wanted, options.runs)
    report = "\n".join([f"{datetime.date.today().isoformat()} · {machine()} · "
                         f"{options.runs} runs per side"
                         f"{' (the soak once: its rounds are the work)' if 'soak' in wanted else ''}\n",
                         *([table(figures) + "\n"] if figures else []), *sections])
    print(report)
    if options.output:
        with open(options.output, "w") as out:
            out.write(report)


if __name__ == "__main__":
    main()
