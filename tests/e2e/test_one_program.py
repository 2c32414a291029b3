"""End to end: one program per user. A second start of the real program with the same home
brings the running window to the front and ends, before it sweeps, spawns or writes anything;
without a session bus the folder's lock alone keeps it to one program; two starts at once make
one program; two homes on one session bus are two programs.

    test_one_program.py --program build/sorelvian --artifacts DIR
"""

import os
import signal
import subprocess
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (  # noqa: E402
    OFFLINE, PATIENCE, Home, ProgramTest, descendants, path_without, process_table,
    run_module, set_up_surroundings, tear_down_surroundings, wait_for)

OPTIONS = None

READY = "Hệ thống sẵn sàng"
# The reference server writes this at every start.
SERVER_STARTED = "[server] espeak-ng:"


def setUpModule():
    set_up_surroundings(OPTIONS)


tearDownModule = tear_down_surroundings


def without_python(home):
    """No runtime to find: the auto-start leaves the shared port alone."""
    return {"PATH": path_without("python3", tempfile.mkdtemp(prefix="path-", dir=home.root))}


def log_of(home):
    path = os.path.join(home.app_data_folder, "quelto_server.log")
    with open(path, encoding="utf-8", errors="replace") as file:
        return file.read()


def servers():
    """The reference servers of this build that run, by process number."""
    script = os.path.join(os.path.dirname(OPTIONS.program), "resources", "99_audio_generation",
                          "04_src", "server.py")
    found = set()
    for pid, _, state in process_table():
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                arguments = cmdline.read().split(b"\0")
        except OSError:
            continue
        if state not in "ZX" and script.encode() in arguments:
            found.add(pid)
    return found


def health():
    try:
        with urllib.request.urlopen("http://127.0.0.1:7787/health", timeout=3) as reply:
            return reply.status
    except OSError:
        return None


def visibility(program):
    return program.session.execute("return document.visibilityState")


def minimise(program):
    assert program.invoke("plugin:window|minimize") == ["ok", None]
    wait_for(lambda: visibility(program) == "hidden", "the window to be minimised")


class SecondStart(ProgramTest):
    def second_start(self, first, env=None):
        """The program started once more, as a double click on its icon starts it, in the first's
        surroundings; its exit status and what it wrote."""
        done = subprocess.run([OPTIONS.program], env={**first.env, **(env or {})},
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=PATIENCE * 2)
        return done.returncode, done.stdout.decode(errors="replace")

    def test_brings_the_running_window_to_the_front_and_ends(self):
        first = self.start(OPTIONS.program, "one-program-first")
        first.wait_for_text(READY, 90)
        [server] = servers()
        log = log_of(first.home)
        lock = os.path.join(first.home.app_folder, ".instance-lock")
        with open(lock) as file:
            contact = file.read()
        minimise(first)

        code, output = self.second_start(first)
        self.assertEqual(code, 0, output)
        self.assertIn("its window was brought to the front", output)
        wait_for(lambda: visibility(first) == "visible", "the window to come to the front")
        self.screenshot(first, "one-program-presented")

        # It swept, spawned and wrote nothing: the first's server serves on, its log as it was.
        self.assertEqual(servers(), {server})
        self.assertTrue(log_of(first.home).startswith(log))
        self.assertEqual(log_of(first.home).count(SERVER_STARTED), 1)
        with open(lock) as file:
            self.assertEqual(file.read(), contact)
        self.assertEqual(first.invoke("tts_health")[1]["server_ready"], True)
        first.wait_for_text(READY)

    def test_without_a_session_bus_the_lock_alone_keeps_one_program(self):
        home = Home()
        self.addCleanup(home.remove)
        no_bus = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(home.root, "no-bus")}
        first = self.start(OPTIONS.program, "one-program-no-bus", home=home,
                           env={**without_python(home), **no_bus})
        # Taken once the first program has written what it writes at start: its page saves the
        # default settings when it finds none.
        wait_for(lambda: os.path.exists(os.path.join(home.app_folder, "settings.json")),
                 "the first program's settings")
        before = sorted(os.listdir(home.app_folder))

        code, output = self.second_start(first)
        self.assertEqual(code, 0, output)
        self.assertIn("already running", output)
        self.assertTrue(first.running())
        self.assertEqual(sorted(os.listdir(home.app_folder)), before)
        self.assertEqual(first.session.execute("return document.visibilityState"), "visible")


class TwoStarts(ProgramTest):
    def test_two_starts_at_once_make_one_program_with_one_server(self):
        home = Home()
        self.addCleanup(home.remove)
        env = {**{key: value for key, value in os.environ.items()
                  if not key.startswith(("XDG_", "WEBKIT_", "SORELVIAN_", "QUELTO_"))},
               "DBUS_SESSION_BUS_ADDRESS": self.surroundings.bus.address,
               "DISPLAY": self.surroundings.display.name, "HOME": home.root,
               "TMPDIR": os.path.join(home.root, "tmp"), "NO_AT_BRIDGE": "1", **OFFLINE}
        log = open(os.path.join(self.surroundings.artifacts, "one-program-at-once.log"), "wb")
        self.addCleanup(log.close)
        starts = [subprocess.Popen([OPTIONS.program], env=env, stdout=log, stderr=log)
                  for _ in range(2)]
        for start in starts:
            self.addCleanup(end_tree, start)

        ended = wait_for(lambda: [start for start in starts if start.poll() is not None],
                         "one of the two to end")
        self.assertEqual(len(ended), 1)
        self.assertEqual(ended[0].returncode, 0)
        [running] = [start for start in starts if start.poll() is None]
        wait_for(lambda: health() == 200, "the one server to answer", 90)
        [server] = servers()
        self.assertIn(server, descendants(running.pid))
        self.assertEqual(log_of(home).count(SERVER_STARTED), 1)

        # The one program's close ends the one server.
        running.send_signal(signal.SIGTERM)
        self.assertEqual(running.wait(PATIENCE), 0)
        wait_for(lambda: not servers(), "the server to end with the program")

    def test_two_homes_on_one_session_bus_are_two_programs(self):
        homes = []
        for name in ("one-program-home-a", "one-program-home-b"):
            home = Home()
            self.addCleanup(home.remove)
            homes.append(self.start(OPTIONS.program, name, home=home, env=without_python(home)))
        a, b = homes
        self.assertTrue(a.running() and b.running())
        minimise(a)
        minimise(b)

        done = subprocess.run([OPTIONS.program], env=a.env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=PATIENCE * 2)
        self.assertEqual(done.returncode, 0, done.stdout)
        wait_for(lambda: visibility(a) == "visible", "the first home's window to come forward")
        self.assertEqual(visibility(b), "hidden")
        self.assertTrue(b.running())


def end_tree(process):
    """Ends a start of the program and whatever it left running."""
    for pid in [*descendants(process.pid), process.pid]:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    process.wait()


if __name__ == "__main__":
    run_module(__name__, "program", "artifacts")
