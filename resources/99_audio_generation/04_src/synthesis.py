"""Speech synthesis with espeak-ng, streamed as events.

A request's text is split into paragraphs (at line breaks) and sentences; espeak-ng speaks
each sentence into a segment file, the segments of a paragraph are joined into a paragraph
file, and the paragraphs into one merged WAV file with a short silence between them. Every
working file is named with the "output_" prefix, so an audio library never lists them while
the job runs, and all of them are removed once the merged file stands: a finished job folder
holds only the merged audio and the job files.

The job folder is the request's output folder itself when that already is a job folder
(it holds a config.json, as a scheduled job's does); otherwise a new numbered folder
"YYYY-MM-DD_Audio_N" inside the output folder, or inside the default output folder. An
output folder that is not an absolute path, or that has a ".." part, is refused.

The prosody markers of the text become pauses: "|" a short one, "..." (or "…") a long one;
"!" is left to espeak-ng's own intonation. Without skip_llm the text is first expanded by the
rule-based normaliser (numbers, dates, units ...); this engine keeps no cache, so clear_cache
has nothing to clear.
"""

import datetime
import math
import os
import re
import shutil
import subprocess
import wave
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import normalizer
from http_api import HttpError, Request, Response, event_stream

PARAGRAPH_SILENCE_SEC = 0.35
SHORT_PAUSE = '<break time="100ms"/>'
LONG_PAUSE = '<break time="480ms"/>'
MIN_WPM, MAX_WPM = 80, 450
# espeak-ng's pitch runs from 0 to 99; a step of the request's pitch moves it by this much.
PITCH_STEP = 4
# espeak-ng processes that speak the sentences of one request side by side: each spends most
# of its short life starting up, so running them one after another wastes the other cores.
SPEAKERS = max(1, min(8, os.cpu_count() or 1))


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


def is_job_folder(folder):
    return (Path(folder) / "config.json").exists()


def make_job_folder(output_dir, today=None):
    """The folder the job's files go to (see the module text). Numbers are taken as the
    largest present plus one; a folder made at the same moment by someone else moves this
    one on to the next number."""
    output_dir = Path(output_dir)
    if is_job_folder(output_dir):
        return output_dir
    output_dir.mkdir(parents=True, exist_ok=True)
    prefix = (today or datetime.date.today()).isoformat() + "_Audio_"
    numbers = [0]
    for entry in output_dir.iterdir():
        rest = entry.name[len(prefix):]
        if entry.name.startswith(prefix) and rest.isdigit() and rest.isascii() and entry.is_dir():
            numbers.append(int(rest))
    number = max(numbers) + 1
    while True:
        folder = output_dir / f"{prefix}{number}"
        try:
            folder.mkdir()
            return folder
        except FileExistsError:
            number += 1


def speak_to_file(espeak, voice, wpm, pitch, sentence, path):
    try:
        run = subprocess.run(
            [espeak, "-v", voice, "-s", str(wpm), "-p", str(pitch), "-m", "-w", str(path),
             "--stdin"],
            input=ssml_of(sentence).encode("utf-8"), capture_output=True,
            timeout=120)
    except (OSError, subprocess.SubprocessError) as error:
        raise SynthesisError(f"Không chạy được espeak-ng: {error}") from error
    if run.returncode != 0 or not path.exists():
        message = run.stderr.decode("utf-8", "replace").strip() or f"mã thoát {run.returncode}"
        raise SynthesisError(f"espeak-ng lỗi: {message}")


def join_wav(parts, target, silence_sec=0.0):
    """Joins WAV files of one format into target, with silence between them; the seconds
    of audio written."""
    params = None
    frames_written = 0
    with wave.open(str(target), "wb") as out:
        for index, part in enumerate(parts):
            with wave.open(str(part), "rb") as source:
                if params is None:
                    params = source.getparams()
                    out.setnchannels(params.nchannels)
                    out.setsampwidth(params.sampwidth)
                    out.setframerate(params.framerate)
                elif source.getparams()[:3] != params[:3]:
                    raise SynthesisError("Các đoạn âm thanh không cùng định dạng")
                if index and silence_sec:
                    gap = int(params.framerate * silence_sec)
                    out.writeframes(b"\0" * gap * params.nchannels * params.sampwidth)
                    frames_written += gap
                frames = source.readframes(source.getnframes())
                out.writeframes(frames)
                frames_written += len(frames) // (params.nchannels * params.sampwidth)
    return frames_written / params.framerate if params else 0.0


def _remove_working_files(files, folders):
    for path in files:
        try:
            path.unlink()
        except OSError:
            pass
    for folder in folders:
        shutil.rmtree(folder, ignore_errors=True)


def progress(percent, message):
    return {"event": "progress", "percent": percent, "message": message}


def synthesize_events(request, find_voice, espeak="espeak-ng", output_root=None):
    """Yields the events of one /synthesize request (an already parsed JSON value):
    "progress" with a rising percent, "segment" and "paragraph" with the files as they are
    written, then "done" with merged_path, or "error" with a message.

    find_voice(speaker) gives the voice's {"espeak_voice", "pitch", "speed"}, or None."""
    working_files = []
    working_folders = []
    made_folder = None
    speakers = None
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
        try:
            scheduled = is_job_folder(output_dir)
            folder = make_job_folder(output_dir)
        except OSError as error:
            raise SynthesisError(f"Không tạo được thư mục công việc: {error}") from error
        if not scheduled:
            made_folder = folder
        segments_dir = folder / "output_segments"
        segments_dir.mkdir(exist_ok=True)
        working_folders.append(segments_dir)

        segments = [[segments_dir / f"output_p{p_index:03d}_s{s_index:03d}.wav"
                     for s_index in range(1, len(sentences) + 1)]
                    for p_index, sentences in enumerate(paragraphs, 1)]
        working_files.extend(path for paths in segments for path in paths)
        # Every sentence is handed to the speakers at once; the events still follow the
        # text's order, each as soon as its sentence and all before it are spoken.
        speakers = ThreadPoolExecutor(max_workers=SPEAKERS, thread_name_prefix="espeak")
        spoken_in_order = iter([
            speakers.submit(speak_to_file, espeak, voice["espeak_voice"], wpm, pitch, sentence,
                            segment)
            for sentences, paths in zip(paragraphs, segments)
            for sentence, segment in zip(sentences, paths)])

        total = sum(len(p) for p in paragraphs)
        spoken = 0
        paragraph_files = []
        for p_index, segment_files in enumerate(segments, 1):
            for s_index, segment in enumerate(segment_files, 1):
                next(spoken_in_order).result()
                spoken += 1
                yield {"event": "segment", "path": str(segment), "paragraph": p_index,
                       "sentence": s_index, "message": f"Đã đọc câu {spoken}/{total}"}
                yield progress(5 + 85 * spoken // total, f"Đang tổng hợp giọng nói ({spoken}/{total})")
            paragraph = folder / f"output_paragraph_{p_index:03d}.wav"
            working_files.append(paragraph)
            join_wav(segment_files, paragraph)
            paragraph_files.append(paragraph)
            yield {"event": "paragraph", "path": str(paragraph), "index": p_index,
                   "message": f"Đã ghép đoạn {p_index}/{len(paragraphs)}"}

        yield progress(95, "Đang ghép file âm thanh...")
        merged = folder / f"output_{folder.name}.wav"
        duration = join_wav(paragraph_files, merged, PARAGRAPH_SILENCE_SEC)
        _remove_working_files(working_files, working_folders)
        working_files, working_folders, made_folder = [], [], None
        yield {"event": "done", "merged_path": str(merged), "percent": 100,
               "message": "Hoàn thành", "duration_sec": round(duration, 2)}
    except SynthesisError as error:
        yield {"event": "error", "message": str(error)}
    except (OSError, wave.Error, EOFError) as error:
        yield {"event": "error", "message": f"Lỗi tổng hợp: {error}"}
    finally:
        if speakers is not None:
            # No speaker may still write a segment once the working files go.
            speakers.shutdown(wait=True, cancel_futures=True)
        # Also when the client went away in the middle and the stream was closed. A folder
        # made for a job that never got far enough to hold anything goes too; one the program
        # has already written its job file into stays, with the failure recorded.
        _remove_working_files(working_files, working_folders)
        if made_folder is not None:
            try:
                made_folder.rmdir()
            except OSError:
                pass


def handle_synthesize(request: Request) -> Response:
    """POST /synthesize: the events of synthesize_events as a server-sent-event stream."""
    context = request.context
    if not context.ready.is_set():
        raise HttpError(503, "Máy đọc đang khởi động...")
    return event_stream(synthesize_events(request.json(), context.find_voice, context.espeak))
