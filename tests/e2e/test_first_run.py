"""End to end, through the bridge: the tests' variant of the program in a layout where discovery
finds neither a runtime nor a model reports all three parts missing, with download locations on
the test's archive server; it installs each archive from there, and the speech server then runs
on what was installed.

    test_first_run.py --first-run-program build/tests/sorelvian_e2e --resources build/resources
                      --artifacts DIR
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (  # noqa: E402
    ARCHIVES, ProgramTest, run_module, set_up_surroundings, tear_down_surroundings,
    wait_for)

OPTIONS = None

URL_KEYS = ("download_url_python", "download_url_model", "download_url_text_nor")
READY_KEYS = ("python_ready", "base_model_ready", "text_nor_model_ready")


def setUpModule():
    set_up_surroundings(OPTIONS)


tearDownModule = tear_down_surroundings


class FirstRunLayoutThroughTheBridge(ProgramTest):
    def dependencies(self, program):
        answer = program.invoke("check_local_dependencies")
        self.assertEqual(answer[0], "ok", answer)
        return answer[1]

    def test_nothing_is_found_then_each_archive_installs_and_the_server_runs_on_them(self):
        program, archives = self.start_first_run("first-run-bridge")
        self.assertEqual(self.dependencies(program), {
            "python_ready": False, "base_model_ready": False, "text_nor_model_ready": False,
            "app_data_path": program.home.app_data_folder,
            **{key: archives.url(name) for key, name in zip(URL_KEYS, ARCHIVES)},
            "download_url_voices": archives.url("")})

        for name in ARCHIVES:
            self.assertEqual(program.invoke("download_dependency",
                                            {"url": archives.url(name), "targetName": name}),
                             ["ok", None], name)
        status = self.dependencies(program)
        self.assertEqual([status[key] for key in READY_KEYS], [True, True, True])

        # On the runtime that python.zip unpacked, with the models beside it: PATH still holds
        # no python3 and no model ships beside the program.
        self.assertEqual(program.invoke("start_tts_server"), ["ok", None])
        wait_for(lambda: program.invoke("tts_health")[1].get("server_ready"),
                 "the speech server to answer", 90)
        with open(program.log_path, encoding="utf-8", errors="replace") as log:
            self.assertIn(f"[quelto] python  = {program.home.app_data_folder}/python/python\n",
                          log.read())

    def test_an_archive_the_server_lacks_is_the_commands_failure(self):
        program, archives = self.start_first_run("first-run-missing-archive",
                                                 missing=[ARCHIVES[1]])
        self.assertEqual(program.invoke("download_dependency",
                                        {"url": archives.url(ARCHIVES[1]),
                                         "targetName": ARCHIVES[1]}),
                         ["err", "Server trả mã lỗi: 404 Not Found"])


if __name__ == "__main__":
    run_module(__name__, "first-run-program", "resources", "artifacts")
