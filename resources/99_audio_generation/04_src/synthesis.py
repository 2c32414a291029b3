"""Speech synthesis with espeak-ng, streamed as events.

A request's text is split into paragraphs (at line breaks) and sentences; espeak-ng speaks
each sentence into a segment file, the segments of a paragraph make a paragraph file, and the
paragraphs one merged WAV file with a short silence between them. The sentences are cut into
runs of neighbours, each spoken by a speaker process of its own on espeak-ng's library loaded
once (or, without the library, one espeak-ng process a sentence), several at once; each
sentence's audio, once it and every sentence before it is spoken, goes into its paragraph file
and the merged file in the same pass: nothing is read back (but a sentence too long to hold,
from its segment file), and the merged file is whole when the last sentence is. It is written under a
working name and takes its own only then. Every working file is named with the "output_"
prefix, so an audio library never lists them while the job runs, and all of them are removed
once the merged file stands: a finished job folder holds only the merged audio and the job
files.

The job folder is the request's output folder itself when that already is a job folder
(it holds a config.json, as a scheduled job's does); otherwise a new numbered folder
"YYYY-MM-DD_Audio_N" inside the output folder, or inside the default output folder. An
output folder that is not an absolute path, that has a ".." part or that goes through a link
is refused; nothing is written outside it, and nothing in it that the job did not make is
overwritten or removed (job_folder.py).

The prosody markers of the text become pauses: "|" a short one, "..." (or "…") a long one;
"!" is left to espeak-ng's own intonation. Without skip_llm the text is first expanded by the
rule-based normaliser (numbers, dates, units ...); this engine keeps no cache, so clear_cache
has nothing to clear.
"""

import math
import os
import re
import threading
import wave
from collections import deque
from concurrent.futures import Future, ThreadPoolExecutor
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

import espeak as engines
import job_folder
import normalizer
from espeak import READ_FRAMES, GroupSpeaker, SpeakError, speak
from http_api import HttpError, Request, Response, event_stream

PARAGRAPH_SILENCE_SEC = 0.35
SHORT_PAUSE = '<break time="100ms"/>'
LONG_PAUSE = '<break time="480ms"/>'
MIN_WPM, MAX_WPM = 80, 450
# espeak-ng's pitch runs from 0 to 99; a step of the request's pitch moves it by this much.
PITCH_STEP = 4
# Speakers that speak the sentences of one request side by side: a speaker spends some 40 ms
# starting up and a few milliseconds a sentence, so one alone leaves the other cores idle.
SPEAKERS = max(1, min(8, os.cpu_count() or 1))
# The most sentences one speaker process is given: a text is cut into SPEAKERS runs of
# neighbours, a long one into more runs of this many.
RUN_SENTENCES = 16
# Runs handed to the speakers ahead of the one whose audio is merged next: enough to keep
# every speaker busy behind a long sentence, few enough that the audio held waiting is small.
LOOKAHEAD = 2 * SPEAKERS
# A sentence's audio is held for the merge up to this size; a longer one is read back from its
# segment file instead.
HELD_AUDIO_BYTES = 8 * 1024 * 1024
SEGMENTS_FOLDER = "output_segments"


class SynthesisError(Exception):
    """A failure whose text goes to the client as the "error" event's message."""


def default_output_dir():
    return Path.home() / "Documents" / "Sorelvian"


def _number(request, key, default):
    value = request.get(key, default)
    if value is None:
        return default
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise SynthesisError(f"Yêu cầu không hợp lệ: {key} phải là số")
    # JSON as Python reads it also holds NaN, Infinity and numbers too large for a float
    # (1e400 becomes infinity): none of them maps onto espeak-ng's ranges.
    try:
        number = float(value)
    except OverflowError:
        number = math.inf
    if not math.isfinite(number):
        raise SynthesisError(f"Yêu cầu không hợp lệ: {key} phải là số hữu hạn")
    return number


def _text(request, key, default=None):
    value = request.get(key, default)
    if value is not None and not isinstance(value, str):
        raise SynthesisError(f"Yêu cầu không hợp lệ: {key} phải là chuỗi")
    return value


def _output_dir(request, output_root):
    """The request's output folder, or the default one when it names none. It must be an
    absolute path without ".." parts: a relative one would land wherever the server happens
    to run (inside the program's resources), and a climbing one is no folder a job names."""
    given = _text(request, "output_dir")
    if not given:
        return str(output_root or default_output_dir())
    if "\0" in given:
        raise SynthesisError("Yêu cầu không hợp lệ: output_dir chứa ký tự NUL")
    path = Path(given)
    if not path.is_absolute():
        raise SynthesisError(
            f"Yêu cầu không hợp lệ: output_dir phải là đường dẫn tuyệt đối ({given})")
    if ".." in path.parts:
        raise SynthesisError(
            f'Yêu cầu không hợp lệ: output_dir không được chứa ".." ({given})')
    return given


def espeak_settings(voice, speed, pitch):
    """The espeak-ng words per minute and pitch for a voice at the request's speed and pitch."""
    wpm = round(voice["speed"] * speed)
    base_pitch = round(voice["pitch"] + PITCH_STEP * pitch)
    return max(MIN_WPM, min(MAX_WPM, wpm)), max(0, min(99, base_pitch))


def paragraphs_of(text):
    """The paragraphs (non-empty lines) of a text, each as its list of sentences."""
    paragraphs = []
    for line in text.splitlines():
        sentences = [m.group(0).strip() for m in normalizer.SENTENCE_RE.finditer(line)]
        sentences = [s for s in sentences if s]
        if sentences:
            paragraphs.append(sentences)
    return paragraphs


def ssml_of(sentence):
    """A sentence as espeak-ng markup, with the pause markers as breaks."""
    text = sentence.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    text = re.sub(r"\.\.\.|…", LONG_PAUSE, text)
    text = text.replace("|", SHORT_PAUSE).replace("[", "").replace("]", "")
    return "<speak>" + text + "</speak>"


@dataclass
class Spoken:
    """A sentence spoken into its segment file."""

    name: str
    identity: tuple
    format: tuple  # channels, sample width, frame rate
    frames: Optional[bytes]  # None when too long to hold: the segment file has them


class WavWriter:
    """A WAV file written in one pass, in the format of the first audio it is given."""

    def __init__(self, file, name=None, identity=None):
        self.file = file
        self.name = name
        self.identity = identity
        self.out = None
        self.format = None
        self.frames = 0

    def add(self, audio_format, frames):
        if self.out is None:
            self.out = wave.open(self.file, "wb")
            self.out.setnchannels(audio_format[0])
            self.out.setsampwidth(audio_format[1])
            self.out.setframerate(audio_format[2])
            self.format = audio_format
        elif audio_format != self.format:
            raise SynthesisError("Các đoạn âm thanh không cùng định dạng")
        self.out.writeframesraw(frames)
        self.frames += len(frames) // (audio_format[0] * audio_format[1])

    def add_silence(self, seconds):
        channels, width, rate = self.format
        self.add(self.format, b"\0" * int(rate * seconds) * channels * width)

    def seconds(self):
        return self.frames / self.format[2] if self.out is not None else 0.0

    def close(self):
        """Finishes the header, and closes the file."""
        out, self.out = self.out, None
        try:
            if out is not None:
                out.close()
        finally:
            self.file.close()


class Job:
    """The folders and working files of one synthesis, and their clean-up."""

    def __init__(self, output_dir):
        self.output = self.folder = self.segments = None
        self.made = None  # the name of the job folder this job made inside the output folder
        self.working = []  # (folder, name, identity) of every file this job made
        self.writers = []
        try:
            self._open(output_dir)
        except BaseException:
            self.close()
            raise

    def _open(self, output_dir):
        try:
            self.output = job_folder.open_output_folder(output_dir)
        except job_folder.LinkRefused as link:
            raise SynthesisError(
                f"Yêu cầu không hợp lệ: output_dir đi qua liên kết ({link})") from link
        except (job_folder.FolderError, OSError) as error:
            raise SynthesisError(f"Không tạo được thư mục công việc: {error}") from error
        try:
            if self.output.is_job_folder():
                self.folder = self.output
            else:
                self.folder = job_folder.make_job_folder(self.output)
                self.made = self.folder.path.name
        except OSError as error:
            raise SynthesisError(f"Không tạo được thư mục công việc trong {self.output.path}: "
                                 f"{error.strerror or error}") from error
        try:
            self.segments = self.folder.make_folder(SEGMENTS_FOLDER)
        except OSError as error:
            raise job_folder.FolderError(
                self.folder.cannot_write(SEGMENTS_FOLDER, error)) from error

    def create(self, folder, name):
        file, identity = folder.create_file(name)
        self.working.append((folder, name, identity))
        return file, identity

    def writer(self, name):
        """A WavWriter on a new working file in the job folder."""
        file, identity = self.create(self.folder, name)
        writer = WavWriter(file, name, identity)
        self.writers.append(writer)
        return writer

    def finish(self, merged, final):
        """Gives the merged file (a closed writer) its final name; the working files go, and
        the job folder stays."""
        self.folder.move_into_place(merged.name, final, merged.identity)
        if not self.folder.holds_at_its_path(final, merged.identity):
            raise SynthesisError(f"Không ghi được {self.folder.path / final}: thư mục công việc "
                                 "đã bị xoá hoặc di chuyển trong lúc tổng hợp")
        self.made = None
        self.close()

    def close(self):
        """Removes what the job made and has not kept, and lets go of the folders."""
        for writer in self.writers:
            try:
                writer.close()
            except (OSError, wave.Error):
                pass  # its file goes below all the same
        self.writers = []
        for folder, name, identity in self.working:
            folder.remove_file(name, identity)
        self.working = []
        if self.segments is not None:
            self.segments.close()
            self.folder.remove_folder(SEGMENTS_FOLDER)
            self.segments = None
        # A folder made for a job that never got far enough to hold anything goes too; one
        # the program has already written its job file into stays, with the failure recorded.
        if self.made is not None:
            self.output.remove_folder(self.made)
            self.made = None
        for folder in (self.folder, self.output):
            if folder is not None:
                folder.close()  # once for a scheduled job, whose folder is the output folder
        self.folder = self.output = None


@dataclass(frozen=True)
class Engine:
    """What speaks a request: espeak-ng's library when there is one, else its program."""

    program: str
    library: Optional[str]
    voice: str
    wpm: int
    pitch: int


def speak_into_segment(job, name, speak_to):
    """Has speak_to(take_frames) speak into a new segment file; its Spoken."""
    file, identity = job.create(job.segments, name)
    segment = WavWriter(file)
    held = []
    size = 0

    def take(params, frames):
        nonlocal held, size
        segment.add((params.nchannels, params.sampwidth, params.framerate), frames)
        if held is not None:
            size += len(frames)
            if size <= HELD_AUDIO_BYTES:
                held.append(frames)
            else:
                held = None

    try:
        speak_to(take)
    except SpeakError as error:
        raise SynthesisError(str(error)) from error
    finally:
        segment.close()
    return Spoken(name, identity, segment.format, b"".join(held) if held is not None else None)


def speak_run(job, engine, run, stopped):
    """Speaks a run of (sentence, segment name, Future) into their segment files, on one
    speaker process; each Future gets its Spoken, or the failure that ended the run."""
    speaker = None
    try:
        if engine.library:
            speaker = GroupSpeaker(engine.library, engine.voice, engine.wpm, engine.pitch,
                                   [ssml_of(sentence).encode("utf-8") for sentence, _, _ in run])
        for sentence, name, result in run:
            if stopped.is_set():
                raise SynthesisError("Đã dừng")
            if speaker is not None:
                said = speak_into_segment(job, name, speaker.speak_next)
            else:
                markup = ssml_of(sentence).encode("utf-8")
                said = speak_into_segment(job, name, lambda take: speak(
                    engine.program, engine.voice, engine.wpm, engine.pitch, markup, take))
            result.set_result(said)
    except SpeakError as error:
        failed(run, SynthesisError(str(error)))
    except BaseException as error:  # handed on to the one who waits for the audio
        failed(run, error)
    finally:
        if speaker is not None:
            speaker.close()


def failed(run, error):
    for _, _, result in run:
        if not result.done():
            result.set_exception(error)


def frames_of(job, spoken):
    """The audio of a spoken sentence, held or read back from its segment file."""
    if spoken.frames is not None:
        yield spoken.frames
        return
    with job.segments.open_file(spoken.name, spoken.identity) as file:
        audio = wave.open(file, "rb")
        while frames := audio.readframes(READ_FRAMES):
            yield frames


def runs_of(items, engine):
    """The items cut into runs of neighbours for the speakers: SPEAKERS runs, of at most
    RUN_SENTENCES each; one item a run for the program, which starts a process a sentence."""
    if not engine.library:
        return [[item] for item in items]
    size = max(1, min(RUN_SENTENCES, -(-len(items) // SPEAKERS)))
    return [items[at:at + size] for at in range(0, len(items), size)]


def spoken_in_order(speakers, job, engine, sentences, stopped):
    """The Spoken of each (sentence, segment name), in their order, while at most LOOKAHEAD
    runs of them are handed to the speakers ahead of the one given next."""
    runs = iter(runs_of([(sentence, name, Future()) for sentence, name in sentences], engine))
    pending = deque()
    while True:
        for run in runs:
            speakers.submit(speak_run, job, engine, run, stopped)
            pending.append(run)
            if len(pending) >= LOOKAHEAD:
                break
        if not pending:
            return
        for _, _, result in pending.popleft():
            yield result.result()


def progress(percent, message):
    return {"event": "progress", "percent": percent, "message": message}


def synthesize_events(request, find_voice, espeak="espeak-ng", output_root=None,
                      library=engines.LIBRARY):
    """Yields the events of one /synthesize request (an already parsed JSON value):
    "progress" with a rising percent, "segment" and "paragraph" with the files as they are
    written, then "done" with merged_path, or "error" with a message.

    find_voice(speaker) gives the voice's {"espeak_voice", "pitch", "speed"}, or None. The
    library speaks when given (the name it loads by), else the espeak program."""
    job = None
    speakers = None
    stopped = threading.Event()
    try:
        if not isinstance(request, dict):
            raise SynthesisError("Yêu cầu không hợp lệ")
        text = _text(request, "text", "")
        if not text.strip():
            raise SynthesisError("Nội dung văn bản trống")
        speaker = _text(request, "speaker", "")
        voice = find_voice(speaker)
        if voice is None:
            raise SynthesisError(f"Không tìm thấy giọng đọc: {speaker}")
        wpm, pitch = espeak_settings(voice, _number(request, "speed", 1.0),
                                     _number(request, "pitch", 0.0))
        output_dir = _output_dir(request, output_root)
        if not request.get("skip_llm"):
            text = normalizer.expand(text)

        yield progress(0, "Đang chuẩn bị văn bản...")
        paragraphs = paragraphs_of(text)
        if not paragraphs:
            raise SynthesisError("Nội dung văn bản trống")
        job = Job(output_dir)
        folder = job.folder
        names = [[f"output_p{p_index:03d}_s{s_index:03d}.wav"
                  for s_index in range(1, len(sentences) + 1)]
                 for p_index, sentences in enumerate(paragraphs, 1)]
        merged_name = f"output_{folder.path.name}.wav"
        merged = job.writer(merged_name + ".part")

        # The events follow the text's order, each as soon as its sentence and all before it
        # are spoken.
        speakers = ThreadPoolExecutor(max_workers=SPEAKERS, thread_name_prefix="espeak")
        spoken_ones = spoken_in_order(
            speakers, job, Engine(espeak, library, voice["espeak_voice"], wpm, pitch),
            [(sentence, name) for sentences, paths in zip(paragraphs, names)
             for sentence, name in zip(sentences, paths)], stopped)
        total = sum(len(p) for p in paragraphs)
        spoken = 0
        for p_index, segment_names in enumerate(names, 1):
            paragraph_name = f"output_paragraph_{p_index:03d}.wav"
            paragraph = job.writer(paragraph_name)
            for s_index, name in enumerate(segment_names, 1):
                said = next(spoken_ones)
                if p_index > 1 and s_index == 1:
                    merged.add_silence(PARAGRAPH_SILENCE_SEC)
                for frames in frames_of(job, said):
                    paragraph.add(said.format, frames)
                    merged.add(said.format, frames)
                spoken += 1
                yield {"event": "segment", "path": str(job.segments.path / name),
                       "paragraph": p_index, "sentence": s_index,
                       "message": f"Đã đọc câu {spoken}/{total}"}
                yield progress(5 + 85 * spoken // total,
                               f"Đang tổng hợp giọng nói ({spoken}/{total})")
            paragraph.close()
            yield {"event": "paragraph", "path": str(folder.path / paragraph_name),
                   "index": p_index, "message": f"Đã ghép đoạn {p_index}/{len(paragraphs)}"}

        yield progress(95, "Đang ghép file âm thanh...")
        duration = merged.seconds()
        merged.close()
        speakers.shutdown()
        job.finish(merged, merged_name)
        yield {"event": "done", "merged_path": str(folder.path / merged_name), "percent": 100,
               "message": "Hoàn thành", "duration_sec": round(duration, 2)}
    except (SynthesisError, job_folder.FolderError) as error:
        yield {"event": "error", "message": str(error)}
    except (OSError, wave.Error, EOFError) as error:
        yield {"event": "error", "message": f"Lỗi tổng hợp: {error}"}
    finally:
        if speakers is not None:
            # No speaker may still write a segment once the working files go.
            stopped.set()
            speakers.shutdown(wait=True, cancel_futures=True)
        # Also when the client went away in the middle and the stream was closed.
        if job is not None:
            job.close()


def handle_synthesize(request: Request) -> Response:
    """POST /synthesize: the events of synthesize_events as a server-sent-event stream."""
    context = request.context
    if not context.ready.is_set():
        raise HttpError(503, "Máy đọc đang khởi động...")
    return event_stream(synthesize_events(request.json(), context.find_voice, context.espeak,
                                          library=context.library))
