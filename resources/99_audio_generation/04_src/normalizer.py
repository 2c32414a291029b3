"""Rule-based Vietnamese text normalisation.

Rewrites what a speech engine would misread into the words a reader says: numbers (with "."
as the thousands separator and "," as the decimal mark), ordinals after "thứ", dates, times,
percentages, amounts of money, common units after a number, and common abbreviations. The
prosody settings then place the markers the synthesis understands: "|" a short pause, "..."
a long pause, "!" an expressive sentence end.

The text is worked through chunk by chunk (sentences grouped up to a paragraph), so that a
caller can show each chunk while it is worked on and the text as it grows.
"""

import re

from http_api import Request, Response, event_stream

DIGITS = ["không", "một", "hai", "ba", "bốn", "năm", "sáu", "bảy", "tám", "chín"]

# Digit strings longer than this (account numbers, codes) are read digit by digit.
LONGEST_NUMBER = 15


def _triple_words(value, spoken_in_full):
    """0-999 as words; spoken_in_full says a higher group came before ("không trăm lẻ")."""
    hundreds, tens, units = value // 100, value // 10 % 10, value % 10
    words = []
    if hundreds or spoken_in_full:
        words += [DIGITS[hundreds], "trăm"]
    if tens == 0:
        if units:
            if hundreds or spoken_in_full:
                words.append("lẻ")
            words.append(DIGITS[units])
    elif tens == 1:
        words.append("mười")
        if units:
            words.append("lăm" if units == 5 else DIGITS[units])
    else:
        words += [DIGITS[tens], "mươi"]
        if units:
            words.append({1: "mốt", 4: "tư", 5: "lăm"}.get(units, DIGITS[units]))
    return words


def _below_billion_words(value, spoken_in_full):
    words = []
    for group, unit in ((value // 1_000_000, "triệu"), (value // 1000 % 1000, "nghìn"),
                        (value % 1000, "")):
        if group == 0:
            continue
        words += _triple_words(group, spoken_in_full)
        if unit:
            words.append(unit)
        spoken_in_full = True
    return words


def number_words(value):
    """An integer as Vietnamese words: 2024 gives "hai nghìn không trăm hai mươi tư"."""
    if value < 0:
        return "âm " + number_words(-value)
    if value == 0:
        return DIGITS[0]
    if value >= 1_000_000_000:
        high, low = divmod(value, 1_000_000_000)
        words = number_words(high) + " tỷ"
        if low:
            words += " " + " ".join(_below_billion_words(low, True))
        return words
    return " ".join(_below_billion_words(value, False))


def digit_words(digits):
    return " ".join(DIGITS[int(d)] for d in digits)


def _integer_text_words(digits):
    if len(digits) > LONGEST_NUMBER or (len(digits) > 1 and digits.startswith("0")):
        return digit_words(digits)
    return number_words(int(digits))


def _fraction_words(digits):
    if digits.startswith("0") or len(digits) > 3:
        return digit_words(digits)
    return number_words(int(digits))


GROUPED = r"\d{1,3}(?:\.\d{3})+"
NUMBER = r"(?:" + GROUPED + r"(?:,\d+)?|\d+(?:[.,]\d+)?)"
NUMBER_RE = re.compile(NUMBER)


def read_number(text):
    """A number as written ("1.250.000", "3,5", "0912") in words."""
    if re.fullmatch(GROUPED + r"(?:,\d+)?", text):
        whole, _, fraction = text.partition(",")
        words = number_words(int(whole.replace(".", "")))
        return words + (" phẩy " + _fraction_words(fraction) if fraction else "")
    if "," in text:
        whole, fraction = text.split(",", 1)
        return _integer_text_words(whole) + " phẩy " + _fraction_words(fraction)
    if "." in text:
        whole, fraction = text.split(".", 1)
        return _integer_text_words(whole) + " chấm " + _fraction_words(fraction)
    return _integer_text_words(text)


def month_words(month):
    return "tư" if month == 4 else number_words(month)


# Not part of a longer word or number on the left / right.
LEFT = r"(?<![\w.,])"
RIGHT = r"(?![^\W_])"

ABBREVIATIONS = [
    ("TP.HCM", "thành phố Hồ Chí Minh"),
    ("TP. HCM", "thành phố Hồ Chí Minh"),
    ("TPHCM", "thành phố Hồ Chí Minh"),
    ("TP.", "thành phố"),
    ("Tp.", "thành phố"),
    ("v.v.", "vân vân"),
    ("PGS.", "phó giáo sư"),
    ("GS.", "giáo sư"),
    ("TS.", "tiến sĩ"),
    ("ThS.", "thạc sĩ"),
    ("BS.", "bác sĩ"),
    ("KS.", "kỹ sư"),
    ("UBND", "ủy ban nhân dân"),
    ("HĐND", "hội đồng nhân dân"),
    ("THPT", "trung học phổ thông"),
    ("THCS", "trung học cơ sở"),
    ("ĐH", "đại học"),
    ("CLB", "câu lạc bộ"),
    ("SĐT", "số điện thoại"),
    ("CSGT", "cảnh sát giao thông"),
    ("BHXH", "bảo hiểm xã hội"),
    ("BHYT", "bảo hiểm y tế"),
    ("CNTT", "công nghệ thông tin"),
    ("LHQ", "Liên Hợp Quốc"),
    ("HN", "Hà Nội"),
    ("VN", "Việt Nam"),
]
ABBREVIATION_RE = re.compile(
    r"(?<![\w.])(" + "|".join(re.escape(a) for a, _ in ABBREVIATIONS) + r")(?![^\W_])")
ABBREVIATION_WORDS = dict(ABBREVIATIONS)
# "Q.1", "P. 5": a district or ward only before its number.
DISTRICT_RE = re.compile(r"(?<![\w.])([QP])\.\s?(?=\d)")

CURRENCIES = {"đ": "đồng", "VND": "đồng", "VNĐ": "đồng", "vnđ": "đồng", "vnd": "đồng",
              "USD": "đô la", "$": "đô la", "EUR": "ơ rô", "€": "ơ rô"}
UNITS = {
    "km/h": "ki lô mét trên giờ", "m/s": "mét trên giây", "km²": "ki lô mét vuông",
    "m²": "mét vuông", "m³": "mét khối", "km": "ki lô mét", "cm": "xen ti mét",
    "mm": "mi li mét", "m": "mét", "kg": "ki lô gam", "mg": "mi li gam", "g": "gam",
    "ml": "mi li lít", "l": "lít", "ha": "héc ta", "°C": "độ xê", "°F": "độ ép", "°": "độ",
    "kWh": "ki lô oát giờ", "kW": "ki lô oát", "W": "oát", "V": "vôn", "GHz": "gi ga héc",
    "MHz": "mê ga héc", "Hz": "héc", "TB": "tê ra bai", "GB": "gi ga bai",
    "MB": "mê ga bai", "KB": "ki lô bai", "k": "nghìn", "tr": "triệu",
}


def _alternation(words):
    return "|".join(re.escape(w) for w in sorted(words, key=len, reverse=True))


DATE_RE = re.compile(LEFT + r"(?P<before>(?i:ngày)\s+)?(?P<d>\d{1,2})(?P<sep>[/-])(?P<m>\d{1,2})"
                     r"(?:(?P=sep)(?P<y>\d{4}))?(?![\d/-])")
MONTH_YEAR_RE = re.compile(LEFT + r"(?P<before>(?i:tháng)\s+)?(?P<m>\d{1,2})/(?P<y>\d{4})(?![\d/])")
TIME_H_RE = re.compile(LEFT + r"(?P<h>\d{1,2})\s?[hH](?P<m>\d{2})?(?:p|')?" + RIGHT)
TIME_COLON_RE = re.compile(LEFT + r"(?P<h>\d{1,2}):(?P<m>\d{2})(?::(?P<s>\d{2}))?(?![\d:])")
MONEY_BEFORE_RE = re.compile(r"(?P<cur>[$€])\s?(?P<n>" + NUMBER + r")")
MONEY_AFTER_RE = re.compile(LEFT + r"(?P<n>" + NUMBER + r")\s?(?P<cur>" +
                            _alternation(c for c in CURRENCIES if c not in "$€") +
                            r"|[$€])" + RIGHT)
PERCENT_RE = re.compile(LEFT + r"(?P<n>" + NUMBER + r")\s?%")
UNIT_RE = re.compile(LEFT + r"(?P<n>" + NUMBER + r")\s?(?P<u>" + _alternation(UNITS) +
                     r")(?![^\W_]|\d)")
ORDINAL_RE = re.compile(r"(?P<word>\b(?i:thứ)\s+)(?P<n>\d+)(?!\d|[.,]\d)")
RANGE_RE = re.compile(LEFT + r"(?P<a>" + NUMBER + r")\s?[-–]\s?(?P<b>" + NUMBER + r")(?![\d])")
NEGATIVE_RE = re.compile(r"(?<![\w.,)])-(?P<n>" + NUMBER + r")")


def _date(match):
    day, month, year = int(match["d"]), int(match["m"]), match["y"]
    if not (1 <= day <= 31 and 1 <= month <= 12):
        return match[0]
    words = (match["before"] or "ngày ") + number_words(day) + " tháng " + month_words(month)
    if year:
        words += " năm " + number_words(int(year))
    return words


def _month_year(match):
    month = int(match["m"])
    if not 1 <= month <= 12:
        return match[0]
    return (match["before"] or "tháng ") + month_words(month) + " năm " + number_words(
        int(match["y"]))


def _clock(hours, minutes, seconds=None):
    if hours > 24 or minutes > 59 or (seconds is not None and seconds > 59):
        return None
    words = number_words(hours) + " giờ"
    if minutes or seconds:
        words += " " + number_words(minutes) + " phút"
    if seconds:
        words += " " + number_words(seconds) + " giây"
    return words


def _time_h(match):
    words = _clock(int(match["h"]), int(match["m"] or 0))
    return words if words else match[0]


def _time_colon(match):
    words = _clock(int(match["h"]), int(match["m"]), int(match["s"]) if match["s"] else None)
    return words if words else match[0]


def _money(match):
    return read_number(match["n"]) + " " + CURRENCIES[match["cur"]]


def _ordinal(match):
    value = match["n"]
    words = {"1": "nhất", "4": "tư"}.get(value.lstrip("0") if value != "0" else value)
    return match["word"] + (words or read_number(value))


RULES = [
    (DISTRICT_RE, lambda m: "quận " if m[1] == "Q" else "phường "),
    (ABBREVIATION_RE, lambda m: ABBREVIATION_WORDS[m[1]]),
    (DATE_RE, _date),
    (MONTH_YEAR_RE, _month_year),
    (TIME_H_RE, _time_h),
    (TIME_COLON_RE, _time_colon),
    (MONEY_BEFORE_RE, _money),
    (MONEY_AFTER_RE, _money),
    (PERCENT_RE, lambda m: read_number(m["n"]) + " phần trăm"),
    (UNIT_RE, lambda m: read_number(m["n"]) + " " + UNITS[m["u"]]),
    (ORDINAL_RE, _ordinal),
    (RANGE_RE, lambda m: read_number(m["a"]) + " đến " + read_number(m["b"])),
    (NEGATIVE_RE, lambda m: "âm " + read_number(m["n"])),
    (NUMBER_RE, lambda m: read_number(m[0])),
    (re.compile(r"\s?&\s?"), lambda m: " và "),
]


def expand(text):
    """The text with numbers, dates, times, amounts, units and abbreviations in words."""
    for pattern, replace in RULES:
        text = pattern.sub(replace, text)
    return text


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
    unless one sentence alone is longer. The text between chunks is white space."""
    spans = []
    for match in SENTENCE_RE.finditer(text):
        start, end = match.span()
        if spans:
            last_start, last_end = spans[-1]
            same_paragraph = "\n" not in text[last_end:start]
            if same_paragraph and end - last_start <= limit:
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
