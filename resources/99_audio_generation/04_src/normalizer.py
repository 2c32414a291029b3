"""Rule-based Vietnamese text normalisation.

Rewrites what a speech engine would misread into the words a reader says (spoken_forms:
numbers, dates, times, ranges, amounts, units, codes, phone numbers, addresses, roman
numerals, abbreviations). The prosody settings then place the markers the synthesis
understands: "|" a short pause, "..." a long pause, "!" an expressive sentence end.

The text is worked through chunk by chunk (sentences grouped up to a paragraph), so that a
caller can show each chunk while it is worked on and the text as it grows.
"""

import re

from http_api import Request, Response, event_stream
from spoken_forms import continues_after, expand


CLAUSE_END_RE = re.compile(r"([,;:])(?!\d)(?!\s*\|)")
CONJUNCTION_RE = re.compile(r"(?<=\w)\s+(?=(?:nhưng|tuy nhiên|vì vậy|do đó|cho nên|bởi vì)\b)",
                            re.IGNORECASE)
SENTENCE_END_RE = re.compile(r"(?<![.!?])\.(?![.\w])")


def apply_prosody(text, emotion=None, emphasis=None, pause=None):
    """Places the pause and expression markers for the prosody settings (0-100 each).

    pause 30 and up: a short pause after each comma, semicolon or colon; 60 and up: also
    before the linking words of a new clause; 90 and up: a long pause at each sentence end.
    emotion 75 and up, or emphasis 50 and up: sentences end expressively ("!"); emotion 25 and
    below: sentences trail off with a long pause. Absent settings are neutral (emotion 50,
    emphasis 0, pause 0).
    """
    emotion = 50 if emotion is None else emotion
    emphasis = 0 if emphasis is None else emphasis
    pause = 0 if pause is None else pause
    if pause >= 30:
        text = CLAUSE_END_RE.sub(r"\1 |", text)
    if pause >= 60:
        text = CONJUNCTION_RE.sub(" | ", text)
    if emotion >= 75 or emphasis >= 50:
        text = SENTENCE_END_RE.sub("!", text)
    elif emotion <= 25 or pause >= 90:
        text = SENTENCE_END_RE.sub("...", text)
    return text


def normalize_chunk(text, emotion=None, emphasis=None, pause=None):
    return apply_prosody(expand(text), emotion, emphasis, pause)


SENTENCE_RE = re.compile(r"\S[^\n]*?(?:[.!?…]+(?=\s|\Z)|(?=\n)|\Z)")


def chunk_spans(text, limit=240):
    """(start, end) of each chunk: whole sentences of one paragraph, up to limit characters
    unless one sentence alone is longer (a dot that does not end its sentence, as in "TP. HCM",
    does not end one). The text between chunks is white space."""
    spans = []
    for match in SENTENCE_RE.finditer(text):
        start, end = match.span()
        if spans:
            last_start, last_end = spans[-1]
            same_paragraph = "\n" not in text[last_end:start]
            # Each chunk must read as it reads in the whole text, which synthesis reads.
            if same_paragraph and (end - last_start <= limit or continues_after(
                    text[last_start:last_end], match.group(0))):
                spans[-1] = (last_start, end)
                continue
        spans.append((start, end))
    return spans


def normalize_events(text, emotion=None, emphasis=None, pause=None):
    """Yields "scanning" with each chunk as written, "chunk_done" with the whole text (the
    chunks so far normalised, the rest as written), then "done" with the normalised text."""
    spans = chunk_spans(text)
    done = ""
    position = 0
    for index, (start, end) in enumerate(spans):
        chunk = text[start:end]
        yield {"event": "scanning", "chunk": chunk, "index": index, "total": len(spans)}
        done += text[position:start] + normalize_chunk(chunk, emotion, emphasis, pause)
        position = end
        yield {"event": "chunk_done", "text": done + text[position:], "index": index,
               "total": len(spans)}
    yield {"event": "done", "normalized_text": done + text[position:]}


def _setting(request, key):
    value = request.get(key)
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, int):
        raise ValueError(key)
    return value


def normalize_request_events(request):
    """The events for one /normalize request body (an already parsed JSON value)."""
    if not isinstance(request, dict) or not isinstance(request.get("text"), str):
        yield {"event": "error", "message": "Yêu cầu không hợp lệ: thiếu văn bản"}
        return
    try:
        settings = [_setting(request, key) for key in ("emotion", "emphasis", "pause")]
    except ValueError as bad:
        yield {"event": "error", "message": f"Yêu cầu không hợp lệ: {bad} không phải số nguyên"}
        return
    yield from normalize_events(request["text"], *settings)


def handle_normalize(request: Request) -> Response:
    """POST /normalize: the events of normalize_request_events as a server-sent-event stream."""
    return event_stream(normalize_request_events(request.json()))
