"""The end-to-end tests' surroundings: a 1920 x 1080 X server with a window manager, a fresh
home folder per program, WebKitWebDriver starting the real program in automation mode, and for
the first-run set-up a layout in which the program finds nothing, with the dependency archives
served on 127.0.0.1."""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from webdriver import Session

SCREEN = (1920, 1080)
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Whatever the program would fetch from a host other than this machine (the program users get
# checks its update manifest at every start) goes to a port on 127.0.0.1 where nothing
# listens, so no test ever leaves the machine, not even for a name lookup.
OFFLINE = {name: value for names, value in (
    (("ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"),
     "http://127.0.0.1:9"),
    (("NO_PROXY", "no_proxy"), "127.0.0.1,localhost")) for name in names}

# A function body for execute_async: invokes through the bridge and answers ["ok", value] or
# ["err", failure] so that a rejection's type can be checked too.
INVOKE = """
const done = arguments[arguments.length - 1];
window.__shell.invoke(arguments[0], arguments[1]).then(
  (value) => done(["ok", value]),
  (failure) => done(["err", typeof failure === "string" ? failure : "not a text: " + failure]));
"""

# Keeps every text the page shows, as the user could read it, from now on: the flows of the
# first-run set-up pass through some of theirs faster than a test could look.
RECORD_TEXTS = """
window.__shownTexts = [document.body.innerText];
new MutationObserver(() => {
  const text = document.body.innerText;
  if (text !== window.__shownTexts[window.__shownTexts.length - 1]) window.__shownTexts.push(text);
}).observe(document.body, { subtree: true, childList: true, characterData: true });
"""


def require(program):
    path = shutil.which(program)
    if not path:
        # The bootstrap installs it: its absence is a broken machine, never a reason to skip.
        raise RuntimeError(f"{program} is missing; tools/bootstrap.sh installs it")
    return path


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def helper_python():
    """The Python for the helper scripts: the distribution's starts at once, where a version
    manager's shim takes a second; the scripts need only the standard library."""
    return "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def xpath_literal(text):
    """The text as an XPath string literal; the page's texts hold no double quotes."""
    if '"' in text:
        raise ValueError(f"no XPath literal written for {text!r}")
    return f'"{text}"'


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


class Display:
    """Xvfb on a display number of its own choosing, with openbox managing the windows."""

    def __init__(self, log_dir):
        self.logs = [open(os.path.join(log_dir, name), "wb") for name in ("xvfb.log", "openbox.log")]
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            [require("Xvfb"), "-displayfd", str(write_end), "-nolisten", "tcp",
             "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=self.logs[0])
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            self.xvfb.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"
        self.window_manager = subprocess.Popen(
            [require("openbox"), "--sm-disable"], env={**os.environ, "DISPLAY": self.name},
            stdout=subprocess.DEVNULL, stderr=self.logs[1])
        # A moment for openbox to take the screen; the first program starts a second later.
        time.sleep(0.3)

    def close(self):
        for process in (self.window_manager, self.xvfb):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
        for log in self.logs:
            log.close()


class Home:
    """A fresh home folder, with the program's folders where the program looks for them."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="sorelvian-e2e-home-")
        os.makedirs(os.path.join(self.root, "tmp"))

    @property
    def app_folder(self):
        return os.path.join(self.root, ".config", "com.sorelvian.desktop")

    @property
    def app_data_folder(self):
        """The local data folder, where the first-run set-up unpacks what it downloads."""
        return os.path.join(self.root, ".local", "share", "com.sorelvian.desktop")

    @property
    def window_state_file(self):
        return os.path.join(self.app_folder, ".window-state.json")

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Program:
    """The program started by WebKitWebDriver, and the session that drives it. The program sees
    the test's environment without the settings of this program and its server; env adds to it."""

    def __init__(self, binary, display, home, log_path, env=None):
        self.home = home
        self.log_path = log_path
        self.port = free_port()
        env = {**{key: value for key, value in os.environ.items()
                  if not key.startswith(("XDG_", "WEBKIT_", "SORELVIAN_", "QUELTO_"))},
               **(env or {})}
        env.update(DISPLAY=display.name, HOME=home.root, TMPDIR=os.path.join(home.root, "tmp"),
                   NO_AT_BRIDGE="1", **OFFLINE)
        self.log = open(log_path, "ab")
        self.driver = subprocess.Popen(
            [require("WebKitWebDriver"), f"--port={self.port}", "--host=local"],
            env=env, stdout=self.log, stderr=self.log, start_new_session=True)
        driver_url = f"http://127.0.0.1:{self.port}"
        try:
            wait_for(lambda: self._listening(), 20, "WebKitWebDriver to listen")
            self.session = Session(driver_url, {"alwaysMatch": {
                "webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]}}},
                timeout=60)
            wait_for(lambda: self.session.execute(
                "return document.readyState === 'complete' && !!window.__shell"), 20,
                "the page to load")
        except BaseException:
            self.stop()
            raise

    def _listening(self):
        with socket.socket() as probe:
            return probe.connect_ex(("127.0.0.1", self.port)) == 0

    def invoke(self, command, args=None):
        """A command called as the page calls it: ["ok", value] or ["err", failure text]."""
        return self.session.execute_async(INVOKE, command, {} if args is None else args)

    def running(self):
        """Whether the program the driver started is still alive (an unreaped one is not)."""
        return any(parent == self.driver.pid and state not in "ZX"
                   for _, parent, state in process_table())

    # What a user sees and does: texts as they read, buttons by their text or accessible name.

    def text(self):
        return self.session.execute("return document.body.innerText")

    def wait_for_text(self, text, timeout=20):
        wait_for(lambda: text in self.text(), timeout, repr(text))

    def button(self, name):
        literal = xpath_literal(name)
        found = self.session.find_elements(
            f"//button[normalize-space(.)={literal} or @aria-label={literal}]")
        if len(found) != 1:
            raise AssertionError(f"{len(found)} buttons named {name!r}")
        return found[0]

    def click_button(self, name):
        self.session.click(self.button(name))

    def record_texts(self):
        self.session.execute(RECORD_TEXTS)

    def recorded_texts(self):
        return self.session.execute("return window.__shownTexts")

    def close(self):
        """Ends the session: the driver closes the web view, which closes the window."""
        self.session.delete()

    def stop(self):
        """Ends the driver, the program and whatever the program left running: its own process
        group, and the processes it started in sessions of their own (the speech server)."""
        if self.log.closed:
            return
        # Stopped first, until the tree holds still: a start task of the program may be
        # spawning the speech server at this very moment, and a server that came after the
        # listing would outlive the program on the shared port. Then ended while each is still
        # the child of a live process, so that no number is free for another process to take
        # by the time it is signalled.
        stopped = set()
        while fresh := set(descendants(self.driver.pid)) - stopped:
            for pid in fresh:
                signal_quietly(pid, signal.SIGSTOP)
            stopped |= fresh
        for pid in stopped:
            signal_quietly(pid, signal.SIGKILL)
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(self.driver.pid, sig)
            except ProcessLookupError:
                break
            try:
                self.driver.wait(5)
                break
            except subprocess.TimeoutExpired:
                continue
        self.log.close()


def signal_quietly(pid, sig):
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        pass


def process_table():
    """(pid, parent pid, state) of every process."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                # The name in parentheses may hold blanks; the state and the parent follow it.
                state, ppid = stat.read().rsplit(")", 1)[1].split()[:2]
        except OSError:
            continue
        yield int(entry), int(ppid), state


def descendants(pid):
    children = {}
    for child, parent, _ in process_table():
        children.setdefault(parent, []).append(child)
    found, waiting = [], [pid]
    while waiting:
        for child in children.get(waiting.pop(), []):
            found.append(child)
            waiting.append(child)
    return found


def path_without(program, folder):
    """PATH with the program taken out of the search and every other program where it was: each
    folder that holds it gives way to a folder of links to its other entries, made in folder."""
    stand_ins = {}
    entries = []
    for entry in os.environ.get("PATH", "").split(":"):
        real = os.path.realpath(entry or ".")
        if os.path.exists(os.path.join(real, program)):
            if real not in stand_ins:
                stand_in = os.path.join(folder, str(len(stand_ins)))
                os.makedirs(stand_in)
                for name in os.listdir(real):
                    if name != program:
                        os.symlink(os.path.join(real, name), os.path.join(stand_in, name))
                stand_ins[real] = stand_in
            entry = stand_ins[real]
        entries.append(entry)
    return ":".join(entries)


ARCHIVES = ("python.zip", "Sorelvian_Voice_Model.zip", "text_nor_model.zip")
# The shipped models hold no weights, so their archives unpack faster than the page draws a
# frame, and the page never gets to show what it unpacks; real weights take a while. The
# archives are built with weights of this size instead.
WEIGHTS_SIZE = 64 * 1024 * 1024


def build_archives(out):
    """The dependency archives as tools/build_archives.py builds them, in out, from the shipped
    models with weights of WEIGHTS_SIZE bytes."""
    with tempfile.TemporaryDirectory(prefix="sorelvian-e2e-models-") as server_dir:
        models = os.path.join(server_dir, "01_Model")
        shutil.copytree(os.path.join(SOURCE_DIR, "resources", "99_audio_generation", "01_Model"),
                        models)
        for weights in ("Sorelvian_Voice_Model/model.safetensors",
                        "text_nor_model/model.safetensors-00001-of-00001.safetensors"):
            with open(os.path.join(models, weights), "wb") as file:
                file.truncate(WEIGHTS_SIZE)
        subprocess.run([helper_python(), os.path.join(SOURCE_DIR, "tools", "build_archives.py"),
                        "--out", out, "--server-dir", server_dir],
                       check=True, stdout=subprocess.DEVNULL)


class ArchiveServer:
    """tests/support/archive_server.py serving a folder on 127.0.0.1: missing names answer 404,
    and each body goes out in slices, delay_ms apart."""

    def __init__(self, root, missing=(), slices=1, delay_ms=0):
        script = os.path.join(SOURCE_DIR, "tests", "support", "archive_server.py")
        command = [helper_python(), script, "--root", root,
                   "--slices", str(slices), "--slice-delay-ms", str(delay_ms)]
        for name in missing:
            command += ["--missing", name]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE)
        ready = self.process.stdout.readline().decode()
        if not ready.startswith("READY "):
            self.close()
            raise RuntimeError(f"archive server did not start: {ready!r}")
        self.port = int(ready.split()[1])

    def url(self, name):
        return f"http://127.0.0.1:{self.port}/{name}"

    def close(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


class FirstRunLayout:
    """The program as a machine without its runtime and models holds it: the tests' variant of
    the program (loopback download locations) copied, as discovery reads its own file, beside a
    resources folder with the server's scripts but no models, and a PATH from which python3
    cannot be found. With a fresh Home and no QUELTO_PYTHON (Program leaves it out), the
    discovery finds neither a runtime nor a model."""

    def __init__(self, variant, resources):
        self.root = tempfile.mkdtemp(prefix="sorelvian-e2e-layout-")
        app = os.path.join(self.root, "app")
        os.makedirs(app)
        self.program = os.path.join(app, "sorelvian")
        shutil.copy2(variant, self.program)
        shutil.copytree(resources, os.path.join(app, "resources"),
                        ignore=shutil.ignore_patterns("01_Model", "__pycache__"))
        self.path = path_without("python3", os.path.join(self.root, "path"))

    def env(self, archives):
        return {"PATH": self.path, "SORELVIAN_TEST_ARCHIVE_PORT": str(archives.port)}

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Surroundings:
    """What the tests of a module share: the X server, the tests' variant of the program and
    the resources it is laid out with, and the dependency archives as tools/build_archives.py
    builds them."""

    def __init__(self, artifacts, first_run_program, resources):
        os.makedirs(artifacts, exist_ok=True)
        self.artifacts = artifacts
        self.first_run_program = first_run_program
        self.resources = resources
        self.archive_dir = tempfile.mkdtemp(prefix="sorelvian-e2e-archives-")
        build_archives(self.archive_dir)
        self.display = Display(artifacts)

    def close(self):
        self.display.close()
        shutil.rmtree(self.archive_dir, ignore_errors=True)


class ProgramTest(unittest.TestCase):
    """Starts programs, each in a fresh home, and ends them with the test. The module sets
    surroundings before its tests run."""

    surroundings = None

    def start(self, binary, name, env=None):
        home = Home()
        self.addCleanup(home.remove)
        program = Program(binary, self.surroundings.display, home,
                          os.path.join(self.surroundings.artifacts, name + ".log"), env=env)
        self.addCleanup(program.stop)
        return program

    def start_first_run(self, name, **server_options):
        """The tests' variant in a fresh first-run layout, with an archive server of its own
        (options as ArchiveServer takes them); returns the program and the server."""
        layout = FirstRunLayout(self.surroundings.first_run_program, self.surroundings.resources)
        self.addCleanup(layout.remove)
        archives = ArchiveServer(self.surroundings.archive_dir, **server_options)
        self.addCleanup(archives.close)
        return self.start(layout.program, name, env=layout.env(archives)), archives

    def screenshot(self, program, name):
        program.session.screenshot(os.path.join(self.surroundings.artifacts, name + ".png"))


def set_up_surroundings(options):
    """For setUpModule: the surroundings of the module's ProgramTests, from its options."""
    ProgramTest.surroundings = Surroundings(options.artifacts, options.first_run_program,
                                            options.resources)


def tear_down_surroundings():
    if ProgramTest.surroundings:
        ProgramTest.surroundings.close()


def parse_options(*names):
    """A test module's command line: each --name required, a path made absolute; the rest is
    for unittest."""
    parser = argparse.ArgumentParser()
    for name in names:
        parser.add_argument(f"--{name}", required=True, type=os.path.abspath)
    return parser.parse_known_args()


def run_tests(rest):
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


def drag_with_real_pointer(display, start, end, button=1, steps=10):
    """A drag as the mouse gives it, through the X server's XTEST: the window manager sees it
    too. WebDriver's pointer actions are delivered inside the web view alone, so a window move
    that the page starts could never follow them. start and end are screen points."""
    import ctypes
    import ctypes.util

    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    xtest = ctypes.CDLL(ctypes.util.find_library("Xtst"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.c_int, ctypes.c_ulong]
    xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                           ctypes.c_ulong]
    connection = x11.XOpenDisplay(display.name.encode())
    if not connection:
        raise RuntimeError(f"cannot open the display {display.name}")

    def send(fake, *args, pause):
        fake(connection, *args, 0)
        x11.XFlush(connection)
        time.sleep(pause)

    try:
        send(xtest.XTestFakeMotionEvent, -1, *start, pause=0.2)
        # Time for the press to reach the page and the page's move request the window manager.
        send(xtest.XTestFakeButtonEvent, button, True, pause=0.5)
        for step in range(1, steps + 1):
            point = [begin + (finish - begin) * step // steps for begin, finish in zip(start, end)]
            send(xtest.XTestFakeMotionEvent, -1, *point, pause=0.03)
        send(xtest.XTestFakeButtonEvent, button, False, pause=0.1)
    finally:
        x11.XCloseDisplay(connection)
