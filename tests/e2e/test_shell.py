"""End to end: the real program under Xvfb on a 1920 x 1080 screen, with a fresh home folder,
driven through WebKitWebDriver in the program's automation mode.

    test_shell.py --program build/sorelvian --page-dist build/web/dist --artifacts DIR
"""

import glob
import json
import os
import shutil
import signal
import struct
import sys
import tempfile
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (  # noqa: E402
    FIRST_RUN_WINDOW, PATIENCE, SCREEN, Home, ProgramTest, path_without,
    process_table, run_module, set_up_surroundings, tear_down_surroundings, wait_for)

OPTIONS = None


def setUpModule():
    set_up_surroundings(OPTIONS)


tearDownModule = tear_down_surroundings


def shell_env(home):
    """The shell's tests need no speech server: without python3 the auto-start finds no runtime
    and leaves the shared port alone."""
    return {"PATH": path_without("python3", tempfile.mkdtemp(prefix="path-", dir=home.root))}


def close_and_wait(program):
    """The normal close: the session's end closes the window, and the program saves its state
    before it ends."""
    try:
        program.close()
        wait_for(lambda: not program.running(), "the program to end")
    finally:
        program.stop()


def saved_window(home):
    with open(home.window_state_file) as file:
        return json.load(file)


def tree_of(folder):
    """Every entry below a folder with its size, so that a change anywhere in it shows."""
    entries = []
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(root, name)
            entries.append((os.path.relpath(path, folder),
                            os.lstat(path).st_size if name in files else None))
    return sorted(entries)


def write_silent_wav(path, seconds, rate=44100):
    """A mono 16-bit WAV of silence, sparse on disk however long it is."""
    size = seconds * rate * 2
    with open(path, "wb") as file:
        file.write(b"RIFF" + struct.pack("<I", 36 + size) + b"WAVEfmt " +
                   struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) +
                   b"data" + struct.pack("<I", size))
        file.truncate(44 + size)


class WindowAndItsState(ProgramTest):
    def test_first_run_size_then_the_saved_state_at_the_next_start(self):
        home = Home()
        self.addCleanup(home.remove)

        program = self.start(OPTIONS.program, "first-run", env=shell_env(home), home=home)
        wait_for(lambda: program.session.window_rect() == FIRST_RUN_WINDOW, "the first-run size")
        self.assertEqual(program.session.execute("return [innerWidth, innerHeight]"), [1440, 810])
        # The page may draw a first frame before its screens are there: the picture is of the
        # first-run screen itself.
        program.wait_for_text("Bắt đầu thiết lập AI Engine")
        self.screenshot(program, "first-run")
        close_and_wait(program)

        saved = saved_window(home)
        self.assertEqual(saved["main"], {"width": 1440, "height": 810, "x": 240, "y": 135,
                                         "maximized": False, "visible": True,
                                         "decorated": False, "fullscreen": False})

        # As if the user had moved and resized the window before closing it.
        saved["main"].update(width=1300, height=760, x=100, y=50)
        with open(home.window_state_file, "w") as file:
            json.dump(saved, file)
        program = self.start(OPTIONS.program, "second-run", env=shell_env(home), home=home)
        restored = {"x": 100, "y": 50, "width": 1300, "height": 760}
        wait_for(lambda: program.session.window_rect() == restored, "the restored state")
        close_and_wait(program)
        # The first-run sizing did not come after it: the window closed where it was restored.
        self.assertEqual({key: saved_window(home)["main"][key] for key in restored}, restored)


    def test_end_signals_close_the_window_and_save_its_state(self):
        """A session's end, Ctrl+C and kill ask for the close the window's own close gives."""
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                home = Home()
                self.addCleanup(home.remove)
                program = self.start(OPTIONS.program, "signal-" + sig.name.lower(),
                                     env=shell_env(home), home=home)
                wait_for(lambda: program.session.window_rect() == FIRST_RUN_WINDOW,
                         "the first-run size")
                [pid] = [child for child, parent, state in process_table()
                         if parent == program.driver.pid and state not in "ZX"]
                os.kill(pid, sig)
                wait_for(lambda: not program.running(), "the program to end")
                self.assertEqual(saved_window(home)["main"], {
                    **FIRST_RUN_WINDOW, "maximized": False, "visible": True, "decorated": False,
                    "fullscreen": False})


class PageAndBridge(unittest.TestCase):
    """One program for the page's checks; the window is minimised only by the last of them."""

    @classmethod
    def setUpClass(cls):
        cls.home = Home()
        cls.addClassCleanup(cls.home.remove)
        cls.outside = tempfile.mkdtemp(prefix="sorelvian-e2e-outside-")
        cls.addClassCleanup(shutil.rmtree, cls.outside, ignore_errors=True)
        cls.program = ProgramTest.surroundings.program(OPTIONS.program, "page", cls.home,
                                                       env=shell_env(cls.home))
        cls.addClassCleanup(cls.program.stop)

    def execute(self, script, *args):
        return self.program.session.execute(script, *args)

    def test_background_is_dark_without_the_script_or_the_style_sheet(self):
        dark = "rgb(14, 15, 17)"
        # The document's own inline style carries this load's nonce in place of the placeholder.
        nonce = self.execute("return document.querySelector('head style').nonce")
        self.assertRegex(nonce, r"^[A-Za-z0-9+/]{22}==$")
        self.assertNotIn("__SHELL_STYLE_NONCE__", self.execute("return document.documentElement.outerHTML"))
        colours = self.execute("""
          document.querySelectorAll('link[rel=stylesheet]').forEach((link) => link.remove());
          document.getElementById('root').replaceChildren();
          return [getComputedStyle(document.documentElement).backgroundColor,
                  getComputedStyle(document.body).backgroundColor,
                  getComputedStyle(document.body).margin];""")
        self.assertEqual(colours, [dark, dark, "0px"])

    def test_policy_stops_inline_scripts_and_lets_inline_styles_through(self):
        outcome = self.execute("""
          const script = document.createElement('script');
          script.textContent = 'window.inlineScriptRan = true';
          document.head.appendChild(script);
          const style = document.createElement('style');
          style.textContent = '#probe { color: rgb(1, 2, 3) }';
          document.head.appendChild(style);
          const probe = document.createElement('div');
          probe.id = 'probe';
          probe.setAttribute('style', 'background-color: rgb(4, 5, 6)');
          document.body.appendChild(probe);
          return [window.inlineScriptRan === true, getComputedStyle(probe).color,
                  getComputedStyle(probe).backgroundColor];""")
        self.assertEqual(outcome, [False, "rgb(1, 2, 3)", "rgb(4, 5, 6)"])

    def test_speech_module_loads_on_first_use_from_the_page_origin(self):
        found = glob.glob(os.path.join(OPTIONS.page_dist, "assets", "tts-*.js"))
        self.assertEqual(len(found), 1, found)
        exports = self.program.session.execute_async(
            "const done = arguments[arguments.length - 1];"
            "import('/assets/' + arguments[0]).then((m) => done(Object.keys(m).sort()),"
            " (error) => done('failed: ' + error));", os.path.basename(found[0]))
        self.assertEqual(exports, sorted([
            "generateAudio", "synthesize", "queryHealth", "normalize", "listVoices", "shutdown",
            "onSynthesisProgress", "onNormalizeProgress", "onLifecycleEvent",
            "onDownloadProgress"]))

    def test_bridge_calls_results_failures_and_events(self):
        self.assertEqual(self.program.invoke("no_such_command"),
                         ["err", "Command no_such_command not found"])
        self.assertEqual(self.program.invoke("plugin:app|version"), ["ok", "1.3.0"])
        bytes_call = self.program.session.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__shell.invoke('open_url', new Uint8Array([1, 2])).catch(done);")
        self.assertEqual(bytes_call, "invalid args `url` for command `open_url`: command open_url"
                                     " expected a value for key url but the IPC call used a bytes"
                                     " payload")
        # An event sent by a command's task reaches the page's listener with its payload: the
        # download of the runtime from its configured location, which names no real host, starts
        # and then fails.
        outcome = self.program.session.execute_async("""
          const done = arguments[arguments.length - 1];
          const seen = [];
          window.__shell.invoke('check_local_dependencies', {}).then((found) =>
            window.__shell.listen('download-progress', (event) => seen.push(event)).then((stop) =>
              window.__shell.invoke('download_dependency',
                                    { url: found.download_url_python, targetName: 'python' })
                .catch((failure) => { stop(); done([typeof failure, seen]); })));""",
            timeout=PATIENCE)
        self.assertEqual(outcome[0], "string")
        self.assertGreaterEqual(len(outcome[1]), 1)
        first = outcome[1][0]
        self.assertEqual(first["event"], "download-progress")
        self.assertEqual(first["payload"]["phase"], "downloading")
        self.assertEqual(first["payload"]["percent"], 0)

    def test_refused_shell_operations_do_nothing(self):
        for command in ("plugin:window|hide", "plugin:window|show",
                        "plugin:window|toggle_maximize", "plugin:process|exit"):
            plugin, name = command[len("plugin:"):].split("|")
            self.assertEqual(self.program.invoke(command),
                             ["err", f"{plugin}.{name} not allowed by the page's grant"])
        self.assertEqual(self.execute("return document.visibilityState"), "visible")
        self.assertEqual(self.program.invoke("plugin:window|is_maximized"), ["ok", False])

    def test_assets_play_seek_and_stay_inside_the_scope(self):
        music = os.path.join(self.home.root, "Music", "Tập 1")
        os.makedirs(music)
        long_file = os.path.join(music, "giọng đọc dài.wav")
        write_silent_wav(long_file, 600)
        long_size = os.path.getsize(long_file)
        # Where the samples of the 500th second start: the header, then 2 bytes a sample.
        at_500_s = 44 + 500 * 44100 * 2
        short_file = os.path.join(music, "short.wav")
        with wave.open(short_file, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(8000)
            out.writeframes(bytes(8000 * 2))
        outside_file = os.path.join(self.outside, "short.wav")
        shutil.copy(short_file, outside_file)

        # Played, then moved near the end. Whether the player then fetches from there by a byte
        # range or has the whole file already is the player's choice: the seek lands either way.
        played = self.program.session.execute_async("""
          const done = arguments[arguments.length - 1];
          const audio = new Audio(window.__shell.assetUrl(arguments[0]) + '?t=' + Date.now());
          audio.addEventListener('error', () => done(['error', audio.error.code]));
          audio.addEventListener('playing', () => { audio.currentTime = 500; }, { once: true });
          audio.addEventListener('seeked', () => {
            done(['seeked', audio.currentTime, audio.paused, audio.seekable.end(0)]);
            audio.pause();
          });
          audio.play().catch((error) => done(['play failed', String(error)]));""", long_file,
            timeout=PATIENCE)
        self.assertEqual(played[0], "seeked", played)
        _, position, paused, seekable_end = played
        # Where the seek went, give or take the rounding of the player's clock.
        self.assertGreaterEqual(position, 499.99)
        self.assertLess(position, 600)
        self.assertFalse(paused)
        self.assertAlmostEqual(seekable_end, 600, delta=1)

        fetched = self.program.session.execute_async("""
          const done = arguments[arguments.length - 1];
          const url = (path) => window.__shell.assetUrl(path) + '?t=' + Date.now();
          const range = (path, bytes) => fetch(url(path), { headers: { Range: 'bytes=' + bytes } })
            .then((r) => [r.status, r.headers.get('Content-Range')]);
          Promise.all([
            range(arguments[0], '0-43'),
            range(arguments[2], arguments[3]),
            fetch(url(arguments[0])).then((r) => r.arrayBuffer()).then((b) => b.byteLength),
            fetch(url(arguments[1])).then((r) => r.status),
            new Promise((resolve) => {
              const audio = new Audio(url(arguments[1]));
              audio.addEventListener('error', () => resolve(audio.error.code));
              audio.addEventListener('playing', () => resolve('played'));
              audio.play().catch(() => {});
            }),
          ]).then(done, (error) => done('failed: ' + error));""", short_file, outside_file,
            long_file, f"{at_500_s}-{at_500_s + 1023}")
        size = os.path.getsize(short_file)
        self.assertEqual(fetched, [[206, f"bytes 0-43/{size}"],
                                   [206, f"bytes {at_500_s}-{at_500_s + 1023}/{long_size}"],
                                   size, 403, 4])

    def test_delete_audio_file_leaves_everything_outside_the_library(self):
        output = os.path.join(self.home.root, "Audio")
        victim = os.path.join(self.home.root, "victim")
        for path in (os.path.join(output, "job", "a.wav"), os.path.join(victim, "keep.txt"),
                     os.path.join(victim, "job", "a.wav")):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as file:
                file.write(b"RIFF")
        os.makedirs(self.home.app_folder, exist_ok=True)
        with open(os.path.join(self.home.app_folder, "settings.json"), "w") as file:
            json.dump({"autoPlay": True, "saveHistory": True, "outputDir": output}, file)
        before = tree_of(victim)

        # A NUL would cut the path at the throwaway folder, which would go whole.
        self.assertEqual(
            self.program.invoke("delete_audio_file", {"filePath": victim + "\0/a.wav"}),
            ["err", "Tham số `filePath` của lệnh `delete_audio_file` không hợp lệ: đường dẫn"
                    " chứa ký tự NUL"])
        self.assertEqual(
            self.program.invoke("delete_audio_file",
                                {"filePath": os.path.join(victim, "job", "a.wav")}),
            ["err", "Không xóa được file: file không phải file audio trong thư mục lưu trữ audio"])
        self.assertEqual(
            self.program.invoke("delete_audio_file", {"filePath": victim}),
            ["err", "Không xóa được thư mục: thư mục không nằm ngay trong thư mục lưu trữ audio"])
        self.assertEqual(tree_of(victim), before)

        # What the library lists still goes, with its emptied job folder.
        self.assertEqual(
            self.program.invoke("delete_audio_file",
                                {"filePath": os.path.join(output, "job", "a.wav")}),
            ["ok", None])
        self.assertEqual(os.listdir(output), [])

    def test_window_operations(self):
        # Named to run last: it leaves the window minimised.
        self.assertEqual(self.program.invoke("plugin:window|maximize"), ["ok", None])
        wait_for(lambda: self.program.invoke("plugin:window|is_maximized") == ["ok", True],
                 "the window to be maximised")
        # The maximised state is set before the window manager has given the window its new
        # size, so the size is waited for too.
        full_screen = {"x": 0, "y": 0, "width": SCREEN[0], "height": SCREEN[1]}
        wait_for(lambda: self.program.session.window_rect() == full_screen,
                 "the maximised window to fill the screen")
        self.assertEqual(self.program.invoke("plugin:window|unmaximize"), ["ok", None])
        wait_for(lambda: self.program.invoke("plugin:window|is_maximized") == ["ok", False],
                 "the window to be restored")
        self.assertEqual(self.program.invoke("plugin:window|minimize"), ["ok", None])
        wait_for(lambda: self.execute("return document.visibilityState") == "hidden",
                 "the window to be minimised")


if __name__ == "__main__":
    run_module(__name__, "program", "page-dist", "artifacts")
