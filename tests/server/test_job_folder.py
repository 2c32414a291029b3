"""The synthesis writes only below the output folder it is given: hostile output folders and
hostile entries in a job folder, each refused with nothing outside written and nothing that
was there overwritten or removed; a job folder swapped for a link in the middle of a job."""

import datetime
import os
import tempfile
import unittest
from pathlib import Path

import server_support  # noqa: F401 - the server's sources on the import path

import synthesis

VOICE = {"espeak_voice": "vi-vn-x-south+m3", "pitch": 40, "speed": 165}
REFUSED_LINK = "Yêu cầu không hợp lệ: output_dir đi qua liên kết ({})"
TAKEN = "Không ghi được {}: đã có một mục cùng tên, không ghi đè"


def find_voice(voice_id):
    return dict(VOICE)


def run(output_dir, text="Một câu.\nHai câu."):
    return list(synthesis.synthesize_events(
        {"text": text, "speaker": "v1", "output_dir": str(output_dir), "skip_llm": True},
        find_voice))


def snapshot(folder):
    """Every entry below folder, links not followed: a link's target, a file's bytes and
    inode, or "folder"."""
    entries = {}
    for where, folders, files in os.walk(folder):
        for name in folders + files:
            path = Path(where) / name
            if path.is_symlink():
                entries[str(path)] = ("link", os.readlink(path))
            elif path.is_dir():
                entries[str(path)] = "folder"
            else:
                entries[str(path)] = (path.read_bytes(), path.stat().st_ino)
    return entries


class HostileOutputTest(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory()
        self.addCleanup(temp.cleanup)
        self.root = Path(temp.name)
        self.outside = self.root / "outside"
        self.outside.mkdir()
        self.victim = self.outside / "victim.wav"
        self.victim.write_bytes(b"the user's own audio")
        self.library = self.root / "library"
        self.library.mkdir()

    def job(self, library, name, make):
        """A scheduled job folder in a library of its own, with the entry that make(path)
        makes under name."""
        job = self.root / library / "2025-03-08_Audio_7"
        job.mkdir(parents=True)
        (job / "config.json").write_text("{}", encoding="utf-8")
        make(job / name)
        return job

    def link_to(self, target):
        return lambda path: path.symlink_to(target)

    def hard_link_to(self, target):
        return lambda path: os.link(target, path)

    def cases(self):
        """(what, output folder, expected error) of every hostile case, made in the root."""
        (self.root / "a file").write_text("not a folder")
        (self.root / "Documents").symlink_to("/proc/self/cwd")
        merged = "output_2025-03-08_Audio_7.wav"
        return [
            # Links of the process file system lead elsewhere in each process that follows
            # them: the program judged its own working folder, the server would reach its own.
            ("the process's own folder by /proc", Path("/proc/self/cwd/library"),
             REFUSED_LINK.format("/proc/self")),
            ("a thread's own folder by /proc", Path("/proc/thread-self/cwd/library"),
             REFUSED_LINK.format("/proc/thread-self")),
            ("a descriptor's folder by /dev/fd", Path("/dev/fd/0/library"),
             REFUSED_LINK.format("/proc/self")),
            ("a link of the user's to /proc", self.root / "Documents" / "library",
             REFUSED_LINK.format("/proc/self")),
            ("a file on the way", self.root / "a file" / "Sorelvian",
             f"Không tạo được thư mục công việc: {self.root / 'a file'} không phải là thư mục"),
        ], [
            ("the working folder is a link out", "output_segments", self.link_to(self.outside)),
            ("a paragraph's name holds a file of the user", "output_paragraph_001.wav",
             lambda path: path.write_bytes(b"someone's paragraph")),
            ("a paragraph's name is a link out", "output_paragraph_001.wav",
             self.link_to(self.victim)),
            ("a paragraph's name is a hard link of a file outside", "output_paragraph_002.wav",
             self.hard_link_to(self.victim)),
            ("the merged file's working name is a link out", merged + ".part",
             self.link_to(self.victim)),
            ("the merged file's name is a link out", merged, self.link_to(self.victim)),
            ("the merged file's name holds a folder", merged, lambda path: path.mkdir()),
        ]

    def test_hostile_output_folders_and_entries_are_refused_and_nothing_changes(self):
        folders, entries = self.cases()
        # /proc/self/cwd is the server's own working folder: let that be the throwaway root.
        previous = os.getcwd()
        os.chdir(self.root)
        self.addCleanup(os.chdir, previous)
        for what, output_dir, message in folders:
            with self.subTest(what):
                before = snapshot(self.root)
                self.assertEqual(run(output_dir)[-1], {"event": "error", "message": message})
                self.assertEqual(snapshot(self.root), before)
        for index, (what, name, make) in enumerate(entries):
            with self.subTest(what):
                job = self.job(f"library {index}", name, make)
                before = snapshot(self.root)
                events = run(job)
                self.assertEqual(events[-1], {"event": "error",
                                              "message": TAKEN.format(job / name)})
                self.assertEqual(snapshot(self.root), before)
                self.assertEqual(self.victim.read_bytes(), b"the user's own audio")

    def test_a_library_reached_through_a_link_is_written_and_named_as_given(self):
        # A Documents folder on another disk: the program judged the library with its links
        # resolved, and names its job folders by the library's own path.
        (self.root / "Documents").symlink_to(self.outside)
        library = self.root / "Documents" / "Sorelvian"
        events = run(library)
        self.assertEqual(events[-1]["event"], "done", events[-1])
        today = datetime.date.today().isoformat()
        self.assertEqual(Path(events[-1]["merged_path"]).parent, library / f"{today}_Audio_1")
        self.assertTrue((self.outside / "Sorelvian" / f"{today}_Audio_1").is_dir())

    def test_a_job_file_that_is_a_link_makes_no_job_folder(self):
        # Judged without following the link, as the program judges it: the folder is an
        # ordinary output folder, and the job gets a folder of its own inside it.
        (self.outside / "config.json").write_text("{}", encoding="utf-8")
        (self.library / "config.json").symlink_to(self.outside / "config.json")
        before = snapshot(self.outside)
        events = run(self.library)
        self.assertEqual(events[-1]["event"], "done", events[-1])
        today = datetime.date.today().isoformat()
        self.assertEqual(Path(events[-1]["merged_path"]).parent, self.library / f"{today}_Audio_1")
        self.assertEqual(snapshot(self.outside), before)

    def test_a_job_folder_swapped_for_a_link_mid_job_sends_nothing_outside(self):
        stream = synthesis.synthesize_events(
            {"text": "Một. Hai. Ba.\nBốn.", "speaker": "v1", "output_dir": str(self.library),
             "skip_llm": True}, find_voice)
        for event in stream:
            if event["event"] == "segment":
                break
        job = Path(event["path"]).parent.parent
        job.rename(self.library / "moved")
        job.symlink_to(self.outside)
        before = snapshot(self.outside)
        events = list(stream)
        merged = job / f"output_{job.name}.wav"
        self.assertEqual(events[-1], {"event": "error", "message": (
            f"Không ghi được {merged}: thư mục công việc đã bị xoá hoặc di chuyển trong lúc "
            "tổng hợp")})
        self.assertEqual(snapshot(self.outside), before)
        # What was written went on in the folder itself, wherever it went.
        self.assertEqual(sorted(p.name for p in (self.library / "moved").iterdir()),
                         [merged.name])


if __name__ == "__main__":
    unittest.main()
