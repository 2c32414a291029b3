"""Synthesis with the real espeak-ng: the event sequence, the job folder and its working
files, the mapping of speed and pitch, the failures, and /synthesize over real HTTP."""

import datetime
import io
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import wave
from pathlib import Path
from unittest import mock

from server_support import PATIENCE, SERVER_DIR, request, running_server

import espeak as engines
import job_folder
import server
import synthesis
import voices

AUTH = {"Authorization": "Bearer secret-token"}
VOICE = {"espeak_voice": "vi-vn-x-south+m3", "pitch": 40, "speed": 165}


def find_voice(voice_id):
    return dict(VOICE) if voice_id == "v1" else None


def all_files(folder):
    return sorted(str(p.relative_to(folder)) for p in Path(folder).rglob("*"))


def remove_while_written(folder, aside):
    """Removes a folder that a job may still be writing into: moved aside at once, then
    removed until it stays gone."""
    folder.rename(aside)
    deadline = time.monotonic() + PATIENCE
    while aside.exists():
        shutil.rmtree(aside, ignore_errors=True)
        if time.monotonic() > deadline:
            raise AssertionError(f"{aside} could not be removed")


class SynthesisTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.out = Path(self.temp.name) / "Âm thanh"

    def tearDown(self):
        self.temp.cleanup()

    def events(self, **request):
        request.setdefault("speaker", "v1")
        request.setdefault("output_dir", str(self.out))
        return list(synthesis.synthesize_events(request, find_voice))

    def test_a_text_becomes_one_merged_wav_and_the_working_files_go(self):
        events = self.events(text="Xin chào 2 bạn. Hôm nay | trời đẹp...\n\nĐoạn thứ hai!")
        kinds = [e["event"] for e in events]
        self.assertEqual(kinds, ["progress", "segment", "progress", "segment", "progress",
                                 "paragraph", "segment", "progress", "paragraph", "progress",
                                 "done"])
        percents = [e["percent"] for e in events if e["event"] == "progress"]
        self.assertEqual(percents, sorted(percents))
        self.assertEqual((percents[0], percents[-1]), (0, 95))
        self.assertTrue(all(e["message"] for e in events))

        today = datetime.date.today().isoformat()
        job = self.out / f"{today}_Audio_1"
        segment = Path(events[1]["path"])
        self.assertEqual(segment.parent.parent, job)
        self.assertTrue(segment.parent.name.startswith("output_"))
        self.assertTrue(segment.name.startswith("output_"))
        paragraph = Path(events[5]["path"])
        self.assertEqual(paragraph.parent, job)
        self.assertTrue(paragraph.name.startswith("output_"))

        merged = Path(events[-1]["merged_path"])
        self.assertEqual(merged, job / f"output_{today}_Audio_1.wav")
        self.assertEqual(all_files(self.out), [job.name, f"{job.name}/{merged.name}"])
        with wave.open(str(merged)) as audio:
            self.assertEqual((audio.getnchannels(), audio.getsampwidth()), (1, 2))
            seconds = audio.getnframes() / audio.getframerate()
        self.assertGreater(seconds, 1.0)
        self.assertAlmostEqual(events[-1]["duration_sec"], seconds, places=1)

    def test_the_events_and_the_audio_are_those_of_each_sentence_spoken_in_turn(self):
        sentences = [["Một.", "Hai câu nữa.", "Ba."], ["Bốn.", "Năm là câu cuối."]]
        spoken = {}  # each sentence as espeak-ng writes it alone into a file of its own
        for sentence in (s for paragraph in sentences for s in paragraph):
            target = Path(self.temp.name) / "alone.wav"
            subprocess.run(["espeak-ng", "-v", VOICE["espeak_voice"], "-s", "165", "-p", "40",
                            "-m", "-w", str(target), "--stdin"], check=True,
                           input=synthesis.ssml_of(sentence).encode("utf-8"))
            spoken[sentence] = target.read_bytes()
        expected_events = [
            ("progress", 0, "Đang chuẩn bị văn bản..."),
            ("segment", (1, 1), "Đã đọc câu 1/5"),
            ("progress", 22, "Đang tổng hợp giọng nói (1/5)"),
            ("segment", (1, 2), "Đã đọc câu 2/5"),
            ("progress", 39, "Đang tổng hợp giọng nói (2/5)"),
            ("segment", (1, 3), "Đã đọc câu 3/5"),
            ("progress", 56, "Đang tổng hợp giọng nói (3/5)"),
            ("paragraph", 1, "Đã ghép đoạn 1/2"),
            ("segment", (2, 1), "Đã đọc câu 4/5"),
            ("progress", 73, "Đang tổng hợp giọng nói (4/5)"),
            ("segment", (2, 2), "Đã đọc câu 5/5"),
            ("progress", 90, "Đang tổng hợp giọng nói (5/5)"),
            ("paragraph", 2, "Đã ghép đoạn 2/2"),
            ("progress", 95, "Đang ghép file âm thanh..."),
            ("done", 100, "Hoàn thành"),
        ]

        def frames(data):
            with wave.open(io.BytesIO(data)) as audio:
                return audio.getparams()[:3], audio.readframes(audio.getnframes())

        # The audio is held for the merge, or read back when a sentence is too long to hold;
        # the sentences are spoken by the library on a speaker each, or two or five sentences
        # on one speaker (each sounds as it does alone all the same), or by the program.
        cases = [  # held audio, speakers, library
            (synthesis.HELD_AUDIO_BYTES, 8, engines.LIBRARY),
            (0, 8, engines.LIBRARY),
            (synthesis.HELD_AUDIO_BYTES, 3, engines.LIBRARY),
            (0, 1, engines.LIBRARY),
            (synthesis.HELD_AUDIO_BYTES, 8, None),
        ]
        for held, speakers, library in cases:
            with self.subTest(held=held, speakers=speakers, library=library), \
                    mock.patch.object(synthesis, "HELD_AUDIO_BYTES", held), \
                    mock.patch.object(synthesis, "SPEAKERS", speakers):
                shutil.rmtree(self.out, ignore_errors=True)
                seen = []
                for event in synthesis.synthesize_events(
                        {"text": "\n".join(" ".join(p) for p in sentences), "speaker": "v1",
                         "output_dir": str(self.out), "skip_llm": True}, find_voice,
                        library=library):
                    kind = event["event"]
                    where = {"segment": (event.get("paragraph"), event.get("sentence")),
                             "paragraph": event.get("index")}.get(kind, event.get("percent"))
                    seen.append((kind, where, event["message"]))
                    # Every file an event names is there, whole, when the event comes.
                    if kind == "segment":
                        sentence = sentences[event["paragraph"] - 1][event["sentence"] - 1]
                        self.assertEqual(Path(event["path"]).read_bytes(), spoken[sentence])
                    elif kind == "paragraph":
                        parts = [frames(spoken[s]) for s in sentences[event["index"] - 1]]
                        self.assertEqual(frames(Path(event["path"]).read_bytes()),
                                         (parts[0][0], b"".join(f for _, f in parts)))
                    elif kind == "done":
                        merged = frames(Path(event["merged_path"]).read_bytes())
                        duration = event["duration_sec"]
                self.assertEqual(seen, expected_events)
                audio_format, _ = frames(spoken["Một."])
                silence = b"\0" * int(audio_format[2] * synthesis.PARAGRAPH_SILENCE_SEC) * 2
                first, second = ([frames(spoken[s])[1] for s in p] for p in sentences)
                self.assertEqual(merged, (audio_format,
                                          b"".join(first) + silence + b"".join(second)))
                self.assertEqual(duration, round(len(merged[1]) / 2 / audio_format[2], 2))

    def test_a_scheduled_job_folder_receives_the_audio_itself(self):
        job = self.out / "2025-03-08_Audio_7"
        job.mkdir(parents=True)
        (job / "config.json").write_text("{}", encoding="utf-8")
        events = self.events(text="Một câu.", output_dir=str(job))
        self.assertEqual(Path(events[-1]["merged_path"]).parent, job)
        self.assertEqual(all_files(job), ["config.json", "output_2025-03-08_Audio_7.wav"])

    def test_new_job_folders_are_numbered_after_the_largest(self):
        day = datetime.date(2025, 3, 8)
        for name in ("2025-03-08_Audio_3", "2025-03-08_Audio_x", "2025-03-07_Audio_9"):
            (self.out / name).mkdir(parents=True)
        (self.out / "2025-03-08_Audio_12").write_text("a file does not count")
        (self.out / "2025-03-08_Audio_20").symlink_to(self.out / "2025-03-08_Audio_3")
        output = job_folder.open_output_folder(self.out)
        self.addCleanup(output.close)
        for expected in ("2025-03-08_Audio_4", "2025-03-08_Audio_5"):
            made = job_folder.make_job_folder(output, day)
            made.close()
            self.assertEqual(made.path, self.out / expected)
            self.assertTrue((self.out / expected).is_dir())

    def test_without_an_output_folder_the_default_one_is_used(self):
        events = list(synthesis.synthesize_events({"text": "Một.", "speaker": "v1"}, find_voice,
                                                  output_root=self.out))
        self.assertEqual(Path(events[-1]["merged_path"]).parent.parent, self.out)

    def test_failures_end_the_stream_with_one_error_event(self):
        cases = [
            ({"text": "   "}, "Nội dung văn bản trống"),
            ({"text": "a", "speaker": "nobody"}, "Không tìm thấy giọng đọc: nobody"),
            ({"text": "a", "speed": "fast"}, "Yêu cầu không hợp lệ: speed phải là số"),
            ({"text": 5}, "Yêu cầu không hợp lệ: text phải là chuỗi"),
            ({"text": "...|"}, None),  # only markers: spoken as silence, no failure
        ]
        for request_body, message in cases:
            with self.subTest(request=request_body):
                events = self.events(**request_body)
                if message is None:
                    self.assertEqual(events[-1]["event"], "done")
                else:
                    self.assertEqual(events, [{"event": "error", "message": message}])

    def test_numbers_beyond_a_float_end_the_stream_with_one_error_event(self):
        # As the route reads them: Python's JSON takes NaN and Infinity, 1e400 becomes infinity.
        for key in ("speed", "pitch"):
            for literal in ("NaN", "Infinity", "-Infinity", "1e400", "1" + "0" * 400):
                with self.subTest(key=key, literal=literal):
                    request_body = json.loads('{"text": "Một câu.", "%s": %s}' % (key, literal))
                    self.assertEqual(self.events(**request_body), [
                        {"event": "error",
                         "message": f"Yêu cầu không hợp lệ: {key} phải là số hữu hạn"}])
        self.assertEqual(all_files(self.out), [])

    def test_many_sentences_keep_their_order_in_the_events(self):
        # Long sentences first: spoken side by side, they end after the short ones behind them.
        long = "Một câu rất dài " + "có nhiều chữ " * 40 + "."
        text = "\n".join(" ".join([long, long, "Ngắn.", "Ngắn.", "Ngắn."]) for _ in range(3))
        events = self.events(text=text)
        self.assertEqual(events[-1]["event"], "done", events[-1])
        spoken = [(e["paragraph"], e["sentence"]) for e in events if e["event"] == "segment"]
        self.assertEqual(spoken, [(p, s) for p in (1, 2, 3) for s in (1, 2, 3, 4, 5)])
        order = [e["event"] if e["event"] != "paragraph" else f"paragraph {e['index']}"
                 for e in events if e["event"] in ("segment", "paragraph")]
        self.assertEqual(order, (["segment"] * 5 + ["paragraph 1"] + ["segment"] * 5
                                 + ["paragraph 2"] + ["segment"] * 5 + ["paragraph 3"]))
        percents = [e["percent"] for e in events if e["event"] == "progress"]
        self.assertEqual(percents, sorted(percents))
        self.assertEqual([e["message"] for e in events if e["event"] == "segment"],
                         [f"Đã đọc câu {n}/15" for n in range(1, 16)])

    def test_an_output_folder_that_is_relative_or_climbs_is_refused_and_nothing_is_made(self):
        temp = Path(self.temp.name)
        climbing = str(self.out / ".." / "elsewhere")
        cases = [
            ("relative", 'output_dir phải là đường dẫn tuyệt đối (relative)'),
            ("Âm thanh/ngày 1", 'output_dir phải là đường dẫn tuyệt đối (Âm thanh/ngày 1)'),
            ("./here", 'output_dir phải là đường dẫn tuyệt đối (./here)'),
            ("../up", 'output_dir phải là đường dẫn tuyệt đối (../up)'),
            (climbing, f'output_dir không được chứa ".." ({climbing})'),
            (str(self.out) + "/a/../b", f'output_dir không được chứa ".." ({self.out}/a/../b)'),
            (str(self.out) + "\0/x", "output_dir chứa ký tự NUL"),
        ]
        # Relative paths are read from the working folder: let that be the throwaway one.
        previous = os.getcwd()
        (temp / "work").mkdir()
        os.chdir(temp / "work")
        try:
            for output_dir, message in cases:
                with self.subTest(output_dir=output_dir):
                    events = self.events(text="Một câu.", output_dir=output_dir)
                    self.assertEqual(events, [{"event": "error",
                                               "message": "Yêu cầu không hợp lệ: " + message}])
        finally:
            os.chdir(previous)
        self.assertEqual(all_files(temp), ["work"])

    def test_an_engine_failure_leaves_no_working_files(self):
        cases = [
            # The program, where there is no library to speak with.
            ("false", None, "espeak-ng lỗi: mã thoát 1"),
            # An engine that ends well without having written its audio has failed too.
            ("true", None, "espeak-ng lỗi: kết thúc với mã thoát 0 mà không ghi ra âm thanh"),
            ("espeak-ng", "libespeak-ng-missing.so.1",
             "espeak-ng lỗi: Không nạp được libespeak-ng-missing.so.1: "
             "libespeak-ng-missing.so.1: cannot open shared object file: No such file or "
             "directory"),
        ]
        for engine, library, message in cases:
            with self.subTest(engine=engine, library=library):
                events = list(synthesis.synthesize_events(
                    {"text": "Một. Hai.", "speaker": "v1", "output_dir": str(self.out)},
                    find_voice, espeak=engine, library=library))
                self.assertEqual(events[-1], {"event": "error", "message": message})
                self.assertEqual([e["event"] for e in events[:-1]], ["progress"])
                self.assertEqual(all_files(self.out), [])

    def test_an_output_folder_of_250_characters_works(self):
        # espeak-ng writes nothing and exits 0 when the file it is told to write has a name
        # longer than about 205 bytes.
        long_folder = str(self.out)
        while len(long_folder) < 220:
            long_folder += "/Thư mục âm thanh rất dài"
        long_folder = Path(long_folder + "/" + "â" * (249 - len(long_folder)))
        self.assertEqual(len(str(long_folder)), 250)
        events = self.events(text="Một câu. Hai câu.\nBa câu.", output_dir=str(long_folder))
        self.assertEqual(events[-1]["event"], "done", events[-1])
        merged = Path(events[-1]["merged_path"])
        self.assertEqual(merged.parent.parent, long_folder)
        self.assertEqual(sorted(p.name for p in merged.parent.iterdir()), [merged.name])
        with wave.open(str(merged)) as audio:
            self.assertGreater(audio.getnframes(), audio.getframerate())

    def test_a_job_folder_removed_mid_job_ends_saying_what_was_not_written(self):
        stream = synthesis.synthesize_events(
            {"text": "Một. Hai. Ba.\nBốn. Năm.", "speaker": "v1", "output_dir": str(self.out)},
            find_voice)
        for event in stream:
            if event["event"] == "segment":
                break
        job = Path(event["path"]).parent.parent
        remove_while_written(job, Path(self.temp.name) / "removed")
        events = list(stream)
        self.assertEqual(events[-1]["event"], "error")
        self.assertRegex(events[-1]["message"],
                         f"^Không ghi được {re.escape(str(job))}/.+: thư mục "
                         f"{re.escape(str(job))}(/output_segments)? đã bị xoá$")
        self.assertFalse(job.exists())
        self.assertEqual(all_files(self.out), [])

    def test_a_failed_job_folder_that_holds_a_job_file_stays(self):
        stream = synthesis.synthesize_events(
            {"text": "Một.", "speaker": "v1", "output_dir": str(self.out)}, find_voice)
        self.assertEqual(next(stream)["event"], "progress")
        job = self.out / f"{datetime.date.today().isoformat()}_Audio_1"
        # What the program does once it has learned the folder from a segment event.
        first = next(stream)
        self.assertEqual(first["event"], "segment")
        (job / "config.json").write_text("{}", encoding="utf-8")
        stream.close()
        self.assertEqual(all_files(self.out), [job.name, f"{job.name}/config.json"])

    def test_a_client_that_goes_away_leaves_no_working_files(self):
        stream = synthesis.synthesize_events(
            {"text": "Một. Hai. Ba.", "speaker": "v1", "output_dir": str(self.out)}, find_voice)
        for event in stream:
            if event["event"] == "segment":
                break
        stream.close()
        self.assertEqual(all_files(self.out), [])

    def test_speed_and_pitch_map_onto_the_voice_within_espeaks_ranges(self):
        cases = [((1.0, 0.0), (165, 40)), ((1.5, 3.0), (248, 52)), ((0.5, -6.0), (82, 16)),
                 ((0.1, -20.0), (80, 0)), ((5.0, 20.0), (450, 99))]
        for (speed, pitch), expected in cases:
            with self.subTest(speed=speed, pitch=pitch):
                self.assertEqual(synthesis.espeak_settings(VOICE, speed, pitch), expected)

    def test_markers_become_breaks_and_markup_is_escaped(self):
        self.assertEqual(synthesis.ssml_of("A & B <c> | d... e… [f]!"),
                         '<speak>A &amp; B &lt;c&gt; <break time="100ms"/> d'
                         '<break time="480ms"/> e<break time="480ms"/> f!</speak>')

    def test_paragraphs_are_lines_and_sentences_end_at_their_marks(self):
        self.assertEqual(synthesis.paragraphs_of("Một. Hai!\n\n  \nBa? Bốn"),
                         [["Một.", "Hai!"], ["Ba?", "Bốn"]])


def sse_objects(body):
    blocks = [b for b in body.decode("utf-8").split("\n\n") if b]
    return [json.loads(b[len("data: "):]) for b in blocks]


class SynthesizeRouteTest(unittest.TestCase):
    def test_a_speed_beyond_a_float_ends_the_stream_with_an_error_event(self):
        context = server.ServerContext(voices.VoiceCatalog([SERVER_DIR]))
        server.load(context)
        with tempfile.TemporaryDirectory() as temp, running_server(context) as port:
            body = ('{"output_dir": "%s", "speaker": "Sorelvian_comnon_voice_02", "text": "Một.",'
                    ' "speed": 1e400, "pitch": NaN}' % temp).encode("utf-8")
            # http.client refuses a chunked body without its final chunk (IncompleteRead).
            status, _, reply = request(port, "POST", "/synthesize", AUTH, body)
        self.assertEqual(status, 200)
        self.assertEqual(sse_objects(reply), [
            {"event": "error", "message": "Yêu cầu không hợp lệ: speed phải là số hữu hạn"}])

    def test_the_route_streams_events_and_writes_the_merged_file(self):
        context = server.ServerContext(voices.VoiceCatalog([SERVER_DIR]))
        with tempfile.TemporaryDirectory() as temp, running_server(context) as port:
            body = json.dumps({"clear_cache": False, "output_dir": temp, "skip_llm": False,
                               "speaker": "Sorelvian_comnon_voice_02", "speed": 1.2,
                               "text": "Ngày 15/3/2024 có 3 người."}).encode("utf-8")
            loading, _, _ = request(port, "POST", "/synthesize", AUTH, body)
            server.load(context)
            status, headers, reply = request(port, "POST", "/synthesize", AUTH, body)
            refused, _, _ = request(port, "POST", "/synthesize", {}, body)
            events = sse_objects(reply)
            self.assertEqual(loading, 503)
            self.assertEqual(status, 200)
            self.assertTrue(headers["Content-Type"].startswith("text/event-stream"))
            self.assertEqual(refused, 401)
            self.assertEqual(events[-1]["event"], "done", events[-1])
            self.assertTrue(Path(events[-1]["merged_path"]).is_file())


if __name__ == "__main__":
    unittest.main()
