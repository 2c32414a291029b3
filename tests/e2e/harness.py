"""The end-to-end tests' surroundings, shared by every module: a 1920 x 1080 X server on a
display number of its own choosing with a window manager, a private session bus, a fresh home
folder per program, WebKitWebDriver starting the real program in automation mode, and for the
first-run set-up a layout in which the program finds nothing, with the dependency archives
served on 127.0.0.1.

Every wait here is for a condition, polled until it holds: a busy machine only makes a test
slower. The deadlines only end a test that would otherwise hang."""

import argparse
import ctypes
import ctypes.util
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from webdriver import Session

SCREEN = (1920, 1080)
# Where a program without a saved window state puts its window: three quarters of the screen,
# centred.
FIRST_RUN_WINDOW = {"x": 240, "y": 135, "width": 1440, "height": 810}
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


# How long a wait may take before the test fails: far beyond what a sound program needs on a
# busy two-core machine.
PATIENCE = 30


def wait_for(condition, what, timeout=PATIENCE):
    """The condition's first true value, asked for again and again until the deadline."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


class XConnection:
    """A client connection to the X server through Xlib, for what WebDriver cannot see or do:
    whether a window manager runs, and a pointer that the window manager sees too (WebDriver's
    pointer actions are delivered inside the web view alone, so a window move that the page
    starts could never follow them)."""

    def __init__(self, display_name):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtest = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11.XInternAtom.restype = ctypes.c_ulong
        self.x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x11.XGetSelectionOwner.restype = ctypes.c_ulong
        self.x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                    ctypes.c_int, ctypes.c_ulong]
        self.xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                    ctypes.c_ulong]
        self.connection = self.x11.XOpenDisplay(display_name.encode())
        if not self.connection:
            raise RuntimeError(f"cannot open the display {display_name}")

    def managed(self):
        """Whether a window manager has taken the screen: it owns the WM_S0 selection."""
        atom = self.x11.XInternAtom(self.connection, b"WM_S0", False)
        return self.x11.XGetSelectionOwner(self.connection, atom) != 0

    # The pointer's events go out at once, and the X server has taken each before the call
    # returns; the window manager and the program read them in the order they were sent.

    def move_pointer(self, point):
        self.xtest.XTestFakeMotionEvent(self.connection, -1, *point, 0)
        self.x11.XSync(self.connection, False)

    def press(self, button):
        self.xtest.XTestFakeButtonEvent(self.connection, button, True, 0)
        self.x11.XSync(self.connection, False)

    def release(self, button):
        self.xtest.XTestFakeButtonEvent(self.connection, button, False, 0)
        self.x11.XSync(self.connection, False)

    def close(self):
        self.x11.XCloseDisplay(self.connection)


class Display:
    """Xvfb on a display number of its own choosing, with openbox managing the windows."""

    def __init__(self, log_dir):
        self.x = None
        self.window_manager = None
        self.logs = [open(os.path.join(log_dir, name), "wb") for name in ("xvfb.log", "openbox.log")]
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            [require("Xvfb"), "-displayfd", str(write_end), "-nolisten", "tcp",
             "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=self.logs[0])
        os.close(write_end)
        try:
            # Xvfb writes the number once it takes connections.
            with os.fdopen(read_end) as numbers:
                number = numbers.readline().strip()
            if not number:
                raise RuntimeError("Xvfb did not start")
            self.name = f":{number}"
            self.window_manager = subprocess.Popen(
                [require("openbox"), "--sm-disable"], env={**os.environ, "DISPLAY": self.name},
                stdout=subprocess.DEVNULL, stderr=self.logs[1])
            self.x = XConnection(self.name)
            # A window mapped before openbox manages the screen would get neither its
            # decorations nor its placement.
            wait_for(self.x.managed, "openbox to manage the screen")
        except BaseException:
            self.close()
            raise

    def close(self):
        if self.x:
            self.x.close()
        for process in (self.window_manager, self.xvfb):
            if process:
                end(process)
        for log in self.logs:
            log.close()


class SessionBus:
    """A session bus of the surroundings' own, so that no program under test reaches the bus of
    a desktop the tests run on."""

    def __init__(self):
        self.daemon = subprocess.Popen(
            [require("dbus-daemon"), "--session", "--nofork", "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE)
        self.address = self.daemon.stdout.readline().decode().strip()
        if not self.address:
            self.close()
            raise RuntimeError("dbus-daemon did not start")

    def close(self):
        end(self.daemon)
        self.daemon.stdout.close()


def end(process):
    """Ends a helper process: asked first, then killed when it does not go."""
    process.terminate()
    try:
        process.wait(PATIENCE)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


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

    def __init__(self, binary, display, bus, home, log_path, env=None):
        self.home = home
        self.log_path = log_path
        self.port = free_port()
        env = {**{key: value for key, value in os.environ.items()
                  if not key.startswith(("XDG_", "WEBKIT_", "SORELVIAN_", "QUELTO_"))},
               "DBUS_SESSION_BUS_ADDRESS": bus.address, **(env or {})}
        env.update(DISPLAY=display.name, HOME=home.root, TMPDIR=os.path.join(home.root, "tmp"),
                   NO_AT_BRIDGE="1", **OFFLINE)
        # What another start of the program in the same surroundings is given.
        self.env = env
        self.log = open(log_path, "ab")
        self.driver = subprocess.Popen(
            [require("WebKitWebDriver"), f"--port={self.port}", "--host=local"],
            env=env, stdout=self.log, stderr=self.log, start_new_session=True)
        driver_url = f"http://127.0.0.1:{self.port}"
        try:
            wait_for(self._listening, "WebKitWebDriver to listen")
            self.session = Session(driver_url, {"alwaysMatch": {
                "webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]}}},
                timeout=120)
            wait_for(lambda: self.session.execute(
                "return document.readyState === 'complete' && !!window.__shell"),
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

    def wait_for_text(self, text, timeout=PATIENCE):
        wait_for(lambda: text in self.text(), repr(text), timeout)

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
                self.driver.wait(PATIENCE)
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
    and each body goes out in slices, delay_ms apart. A held server sends the last slice of a
    body only once the test has released it, so that a download under way can be looked at for
    as long as the test needs."""

    def __init__(self, root, missing=(), slices=1, delay_ms=0, held=False):
        script = os.path.join(SOURCE_DIR, "tests", "support", "archive_server.py")
        command = [helper_python(), script, "--root", root,
                   "--slices", str(slices), "--slice-delay-ms", str(delay_ms)]
        for name in missing:
            command += ["--missing", name]
        self.gate = tempfile.mkdtemp(prefix="sorelvian-e2e-gate-")
        if held:
            command += ["--last-slice-until", self.release_file()]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE)
        ready = self.process.stdout.readline().decode()
        if not ready.startswith("READY "):
            self.close()
            raise RuntimeError(f"archive server did not start: {ready!r}")
        self.port = int(ready.split()[1])

    def url(self, name):
        return f"http://127.0.0.1:{self.port}/{name}"

    def release_file(self, name="release"):
        """The file whose coming lets a held body go on: the server's own, or one of the
        test's for the replies that a query holds (split=N&until=PATH)."""
        return os.path.join(self.gate, name)

    def release(self, name="release"):
        with open(self.release_file(name), "w"):
            pass

    def close(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        shutil.rmtree(self.gate, ignore_errors=True)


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


class FakeNvidiaSmi:
    """A stand-in nvidia-smi in a folder of its own, which reports one RTX 4090 with 24564 MiB
    at the utilisation the test sets, for each query the program makes."""

    SCRIPT = """#!/bin/sh
here="$(dirname "$0")"
case "$1" in
  --query-gpu=name,memory.total) echo "NVIDIA GeForce RTX 4090, 24564" ;;
  --query-gpu=utilization.gpu,memory.used,memory.total) echo "$(cat "$here/utilization"), 1024, 24564" ;;
  --query-gpu=name) echo "NVIDIA GeForce RTX 4090" ;;
  *) exit 9 ;;
esac
"""
    NAME = "NVIDIA GeForce RTX 4090"

    def __init__(self, folder, utilization=7):
        self.folder = folder
        tool = os.path.join(folder, "nvidia-smi")
        with open(tool, "w") as file:
            file.write(self.SCRIPT)
        os.chmod(tool, os.stat(tool).st_mode | stat.S_IXUSR)
        self.set_utilization(utilization)

    def set_utilization(self, percent):
        # Put in place whole: a query in between reads the old figure or the new one.
        staged = os.path.join(self.folder, "utilization.new")
        with open(staged, "w") as file:
            file.write(str(percent))
        os.replace(staged, os.path.join(self.folder, "utilization"))

    def path(self):
        """PATH with the stand-in in front of everything else."""
        return self.folder + ":" + os.environ.get("PATH", "")


class Surroundings:
    """What the tests of a module share: the X server, the session bus, and for the first-run
    tests the tests' variant of the program, the resources it is laid out with, and the
    dependency archives as tools/build_archives.py builds them."""

    def __init__(self, artifacts, first_run_program=None, resources=None):
        os.makedirs(artifacts, exist_ok=True)
        self.artifacts = artifacts
        self.first_run_program = first_run_program
        self.resources = resources
        self.archive_dir = None
        self.display = self.bus = None
        try:
            if first_run_program:
                self.archive_dir = tempfile.mkdtemp(prefix="sorelvian-e2e-archives-")
                build_archives(self.archive_dir)
            self.display = Display(artifacts)
            self.bus = SessionBus()
        except BaseException:
            self.close()
            raise

    def program(self, binary, name, home, env=None):
        """The program started in the home, its log named after the test."""
        return Program(binary, self.display, self.bus, home,
                       os.path.join(self.artifacts, name + ".log"), env=env)

    def close(self):
        for part in (self.bus, self.display):
            if part:
                part.close()
        if self.archive_dir:
            shutil.rmtree(self.archive_dir, ignore_errors=True)


class ProgramTest(unittest.TestCase):
    """Starts programs, each in a fresh home unless given one, and ends them with the test. The
    module sets surroundings before its tests run."""

    surroundings = None

    def start(self, binary, name, env=None, home=None):
        if home is None:
            home = Home()
            self.addCleanup(home.remove)
        program = self.surroundings.program(binary, name, home, env=env)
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
    """For setUpModule: the surroundings of the module's ProgramTests, from its options (the
    first-run layout only for a module that names the tests' variant as first-run-program)."""
    ProgramTest.surroundings = Surroundings(options.artifacts,
                                            getattr(options, "first_run_program", None),
                                            getattr(options, "resources", None))


def tear_down_surroundings():
    if ProgramTest.surroundings:
        ProgramTest.surroundings.close()


def run_module(module_name, *names):
    """Runs a test module from its command line: each --name required, a path made absolute,
    and given to the module's tests as its OPTIONS; the rest of the line is for unittest."""
    parser = argparse.ArgumentParser()
    for name in names:
        parser.add_argument(f"--{name}", required=True, type=os.path.abspath)
    options, rest = parser.parse_known_args()
    sys.modules[module_name].OPTIONS = options
    unittest.main(module=module_name, argv=[sys.argv[0], *rest], verbosity=2)
