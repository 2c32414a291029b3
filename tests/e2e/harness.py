"""The end-to-end tests' surroundings: a 1920 x 1080 X server with a window manager, a fresh
home folder per program, and WebKitWebDriver starting the real program in automation mode."""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from webdriver import Session

SCREEN = (1920, 1080)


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
    def window_state_file(self):
        return os.path.join(self.app_folder, ".window-state.json")

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Program:
    """The program started by WebKitWebDriver, and the session that drives it."""

    def __init__(self, binary, display, home, log_path):
        self.port = free_port()
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("XDG_", "WEBKIT_", "SORELVIAN_"))}
        env.update(DISPLAY=display.name, HOME=home.root, TMPDIR=os.path.join(home.root, "tmp"),
                   NO_AT_BRIDGE="1")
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

    def close(self):
        """Ends the session: the driver closes the web view, which closes the window."""
        self.session.delete()

    def stop(self):
        """Ends the driver, the program and whatever the program left running: its own process
        group, and the processes it started in sessions of their own (the speech server)."""
        if self.log.closed:
            return
        # Ended first, while each is still the child of a live process, so that no number is
        # free for another process to take by the time it is signalled.
        for pid in descendants(self.driver.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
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
