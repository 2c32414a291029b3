"""How each written form of spoken_forms is said: the reading of a form's match, and the
patterns that more than one form is built of.

The readings chosen where Vietnamese has more than one: a range is "đến"; a fraction, a ratio
and an address number are "trên" ("9/10" "chín trên mười"); a score is its two numbers (with
a pause between numbers of more than one digit); a phone number is read digit by digit in its
written groups, a comma between groups; "x" between sizes is "nhân"; a per-unit slash is
"một" ("đ/tháng" "đồng một tháng"); an address says its signs ("chấm", "a còng").
"""

import re

from spoken_tables import (ABBREVIATIONS, ADDRESS_SIGNS, CITIES, CURRENCIES, DATE_WORDS, LENGTHS,
                           LETTER_NAMES, MULTIPLIERS, POWERS, SCALES, TITLES, UNITS,
                           WEEKDAY_WORDS)
from vietnamese_numbers import (digit_words, integer_words, number_words, ordinal_words,
                                read_number, roman_value)


def alternation(words):
    return "|".join(re.escape(w) for w in sorted(words, key=len, reverse=True))


def words_before(words):
    """Any of the words, in any case, followed by white space."""
    return r"(?i:" + alternation(words) + r")\s+"


def unnamed(pattern):
    """The pattern with its groups unnamed, to be embedded where its names would repeat."""
    return re.sub(r"\(\?P<\w+>", "(?:", pattern)


def date_words_before(words):
    """Any of the words, in any case, followed by white space or an opening bracket."""
    return r"(?i:" + alternation(words) + r")(?:\s*\(|\s+)"


UPPER = "[" + "".join(chr(c) for c in range(0x41, 0x1EFF) if chr(c).isupper()) + "]"
NUM = r"\d+(?:[.,]\d+)*"
# Not followed by a letter; not followed by a letter or digit (a word end).
NO_LETTER = r"(?![^\W\d_])"
END = r"(?!\w)"
NUMBER_END = r"(?!\w|[.,]\d)"
DAY = r"(?:0?[1-9]|[12]\d|3[01])"
MONTH = r"(?:0?[1-9]|1[0-2])"
HOUR = r"(?:[01]?\d|2[0-4])"
ROMAN = r"(?=[IVXL])(?:XL|L?X{0,3})(?:IX|IV|V?I{0,3})"
WEEKDAY = r"(?:(?i:thứ)\s+(?:[2-7](?!\d)|(?i:" + alternation(WEEKDAY_WORDS) + r")\b)" \
          r"|(?i:chủ nhật)|CN|T[2-7])"
DASH = r"(?:\s?[-–]\s?)"
TO = r"(?:\s?[-–]\s?|\s+(?i:đến|tới)\s+)"


# --- The readings the forms share ----------------------------------------------------------

NUMBERED_WEEKDAY_RE = re.compile(r"(?:(?P<word>(?i:thứ))\s+|T)(?P<n>\d)")


def weekday_words(text):
    """ "thứ 2", "T2", "CN" and their like as the weekday's words."""
    match = NUMBERED_WEEKDAY_RE.fullmatch(text)
    if match:
        return (match["word"] or "thứ") + " " + ordinal_words(int(match["n"]))
    return "chủ nhật" if text == "CN" else text


def date_words(day, month, year=None):
    """A day and month, and the year when there is one, after the word "ngày"."""
    words = number_words(int(day)) + " tháng " + month_words(int(month))
    return words + (" năm " + integer_words(year) if year else "")


def month_words(month):
    return "tư" if month == 4 else number_words(month)


def _clock(hours, minutes=None, seconds=None):
    minutes, seconds = int(minutes or 0), int(seconds or 0)
    words = number_words(int(hours)) + " giờ"
    if minutes or seconds:
        words += " " + number_words(minutes) + " phút"
    if seconds:
        words += " " + number_words(seconds) + " giây"
    return words


def score_words(first, second):
    """A score: its two numbers, with a pause between them unless both are single digits."""
    between = " " if len(first) == 1 and len(second) == 1 else " - "
    return read_number(first) + between + read_number(second)


def unit_words(unit):
    if unit in UNITS:
        return UNITS[unit]
    length, power = unit[:-1], unit[-1:]
    return UNITS[length] + " " + POWERS[power] if length in LENGTHS and power in POWERS else unit


def _at_sentence_start(text, position):
    while position and text[position - 1] in " \t\"'“‘(«[":
        position -= 1
    return not position or text[position - 1] in ".!?…\n"


def _capitalised_at_sentence_start(match, words):
    if _at_sentence_start(match.string, match.start()):
        return words[:1].upper() + words[1:]
    return words


# --- Quantities: a number with its sign, unit, currency, percentage or per-unit -----------

UNIT_ALT = alternation(UNITS)
CURRENCY_ALT = alternation(CURRENCIES)
SCALE_ALT = alternation(SCALES)
QUANTITY = (
    r"(?P<sign>[-−](?=\d))?(?P<n>" + NUM + r")"
    r"\s?(?:"
    r"(?P<length>" + alternation(LENGTHS) + r")(?P<power>[23])(?!\d)"
    r"|(?P<metre>m)(?P<rest>\d{1,2})(?!\d)"
    r"|(?P<multiplier>" + alternation(MULTIPLIERS) + r")(?P<more>\d{1,3})(?!\d)"
    r"|(?P<unit>" + UNIT_ALT + r")" + NO_LETTER +
    r"|(?P<percent>%)"
    r"|(?P<currency>" + CURRENCY_ALT + r")" + NO_LETTER +
    r"|(?P<scale>" + SCALE_ALT + r")(?:\s?(?P<scaled_currency>" + CURRENCY_ALT + r")" +
    NO_LETTER + r"|(?=/))"
    r")(?:/(?P<per>[^\W\d_][^\W_]*))?"
)
QUANTITY_RE = re.compile(QUANTITY)
# A quantity or a bare number, without names, to be embedded in a range.
SIDE = unnamed(r"(?:" + QUANTITY + r"|[-−]?" + NUM + r")")


def _multiplied_words(number, multiplier, more):
    if not number.isdigit() or len(number) > 6:
        return read_number(number) + " " + UNITS[multiplier] + " " + read_number(more)
    scale = MULTIPLIERS[multiplier]
    return number_words(int(number) * scale + int(more.ljust(3, "0")) * scale // 1000)


def quantity_words(match):
    """A number and what follows it: "-5°C", "1m68", "100m2", "1tr5", "50.000đ/tháng"."""
    sign = "âm " if match["sign"] else ""
    number = read_number(match["n"])
    if match["length"]:
        words = number + " " + unit_words(match["length"] + match["power"])
    elif match["metre"]:
        words = number + " " + UNITS["m"] + " " + read_number(match["rest"])
    elif match["multiplier"]:
        words = _multiplied_words(match["n"], match["multiplier"], match["more"])
    elif match["unit"]:
        words = number + " " + UNITS[match["unit"]]
    elif match["percent"]:
        words = number + " phần trăm"
    elif match["currency"]:
        words = number + " " + CURRENCIES[match["currency"]]
    elif match["scale"]:
        words = number + " " + match["scale"]
        if match["scaled_currency"]:
            words += " " + CURRENCIES[match["scaled_currency"]]
    else:
        words = number
    if match["per"]:
        words += " một " + unit_words(match["per"])
    return sign + words


def side_words(text):
    """One side of a range: a quantity, or a number with its sign."""
    match = QUANTITY_RE.fullmatch(text)
    if match:
        return quantity_words(match)
    return ("âm " if text[0] in "-−" else "") + read_number(text.lstrip("-−"))


def number_range(match):
    first, second = match["a"], match["b"]
    if not match["from"] and first.isdigit() and second.isdigit() and len(first) <= 15 \
            and len(second) <= 15 and int(first) >= int(second):
        # "3-2" counts down: a score, not a range.
        return score_words(first, second)
    return (match["from"] or "") + side_words(first) + " đến " + side_words(second)


def money_before(match):
    scale = " " + match["scale"] if match["scale"] else ""
    return read_number(match["n"]) + scale + " " + CURRENCIES[match["currency"]]


def dimensions(match):
    sizes = re.split(r"\s?[x×]\s?", match["sizes"])
    words = " nhân ".join(read_number(size) for size in sizes)
    return words + (" " + unit_words(match["unit"]) if match["unit"] else "")


def height(match):
    return match["context"] + read_number(match["n"]) + " " + UNITS["m"] + " " + \
        read_number(match["rest"])


# --- Dates and times ---------------------------------------------------------------------

DATE_TAIL = (r"(?P<tail>" + TO + r"(?:(?i:ngày)\s+)?" + DAY + "/" + MONTH +
             r"(?:/(?:\d{4}|\d{2}))?(?!\d|[/.,]\d))")
TAIL_RE = re.compile(r"(?P<to>" + TO + r")(?:(?i:ngày)\s+)?(?P<d>\d+)/(?P<m>\d+)(?:/(?P<y>\d+))?")
WEEKDAY_RE = re.compile(WEEKDAY)


def _date_context(context):
    """The words before a date as written, with "ngày" added unless they say it."""
    if not context:
        return "ngày "
    weekday = WEEKDAY_RE.match(context)
    if weekday:
        return weekday_words(weekday[0]) + context[weekday.end():] + "ngày "
    if context.strip(" \t(").lower() in DATE_WORDS:
        return context
    return context + "ngày "


def date(match):
    parts = match.groupdict()
    words = _date_context(parts["context"]) + date_words(parts["d"], parts["m"], parts.get("y"))
    if parts.get("tail"):
        second = TAIL_RE.fullmatch(parts["tail"])
        to = " đến " if second["to"].strip() in "-–" else second["to"]
        words += to + "ngày " + date_words(second["d"], second["m"], second["y"])
    return words


def days(match):
    """Days of one month: "10-12/8" is "ngày mười đến mười hai tháng tám"."""
    return _date_context(match["context"]) + number_words(int(match["d"])) + " đến " + \
        date_words(match["d2"], match["m"], match["y"])


def month_year(match):
    return (match["context"] or "tháng ") + month_words(int(match["m"])) + " năm " + \
        integer_words(match["y"])


def quarter(match):
    written = match["q"]
    value = int(written) if written.isdigit() else roman_value(written)
    words = ("quý " if match["word"] == "Q" else match["word"]) + number_words(value)
    return words + (" năm " + integer_words(match["y"]) if match["y"] else "")


TIME = (r"(?P<h>" + HOUR + r")(?:\s?(?:[hH]|g(?=[0-5]\d))(?P<m>[0-5]\d)?(?:p|')?"
        r"|:(?P<colon_m>[0-5]\d)(?::(?P<s>[0-5]\d))?(?!\d|:\d))")
TIME_RE = re.compile(TIME)
TIME_SIDE = unnamed(TIME)


def time_words(text):
    match = TIME_RE.fullmatch(text)
    return _clock(match["h"], match["m"] or match["colon_m"], match["s"])


def clock_time(match):
    return time_words(match[0])


def time_range(match):
    first = match["first"]
    first_words = number_words(int(first)) if first.isdigit() else time_words(first)
    return first_words + " đến " + time_words(match["last"])


# --- Words that decide the reading of the number after them ------------------------------

def ordinal(match):
    number = match["n"]
    value = int(number) if number.isdigit() else roman_value(number)
    return match["before"] + match["word"] + " " + ordinal_words(value)


def weekday_list(match):
    items = re.split(r"(\s*,\s*|\s+(?i:và|hoặc|đến|tới)\s+|\s?[-–]\s?)", match[0])
    words = weekday_words(re.sub(r"\s+", " ", items[0]))
    for joint, item in zip(items[1::2], items[2::2]):
        number = ordinal_words(int(item))
        words += (" đến thứ " + number) if joint.strip() in "-–" else joint + number
    return words


def short_weekdays(match):
    words = weekday_words(match["first"])
    return words + (" đến " + weekday_words(match["last"]) if match["last"] else "")


def roman(match):
    return match["word"] + " " + number_words(roman_value(match["r"]))


def month(match):
    return match["word"] + " " + month_words(int(match["m"]))


def score(match):
    return match["context"] + score_words(match["a"], match["b"])


def ratio(match):
    return match["context"] + read_number(match["a"]) + " trên " + read_number(match["b"])


def colon_pair(match):
    if len(match["b"]) == 1:
        return score_words(match["a"], match["b"])
    return read_number(match["a"]) + " trên " + read_number(match["b"])


def slashed(match):
    return match["context"] + " trên ".join(read_number(p) for p in match["path"].split("/"))


# --- Phone numbers, addresses, letters ---------------------------------------------------

def digit_groups(match):
    """A phone, card or account number: digit by digit, group by group as written."""
    groups = re.findall(r"\+?\d+", match[0])
    if len(groups) == 1:
        # Written without spaces: "1900" and a country code ("+84") are groups of their own.
        cut = 3 if groups[0].startswith("+") else 4
        groups = [groups[0][:cut], groups[0][cut:]]
    return ", ".join(("cộng " if g.startswith("+") else "") + digit_words(g.lstrip("+"))
                     for g in groups)


def address(match):
    text = re.sub(r"^(?i:https?://)", "", match[0])
    words = []
    for piece in re.findall(r"[^\W\d_]+|\d+|\S", text):
        if piece.lower() == "www":
            words.append(" ".join([LETTER_NAMES["w"]] * 3))
        elif piece.isdigit():
            words.append(digit_words(piece))
        else:
            words.append(ADDRESS_SIGNS.get(piece, piece))
    return " ".join(words)


def _letters_words(letters):
    short = len(letters) == 1 or (letters.isupper() and len(letters) <= 3)
    if short and all(c.lower() in LETTER_NAMES for c in letters):
        return " ".join(LETTER_NAMES[c.lower()] for c in letters)
    return letters


def glued(match):
    """Letters and digits written together ("B12", "CO2", "10A1", "v1.2") get word
    boundaries; short letter runs are said by their names."""
    pieces = re.findall(r"\d+(?:[.,]\d+)*|[^\W\d_]+", match[0])
    if pieces[0] == "x" and len(pieces) == 2:
        return "nhân " + read_number(pieces[1])
    return " ".join(read_number(p) if p[0].isdigit() else _letters_words(p) for p in pieces)


# --- Abbreviations and titles ------------------------------------------------------------

def _kept_full_stop(match, before_capital):
    """The abbreviation's dot when it is also the sentence's full stop: at the end of the text
    or its line, before more dots (an ellipsis) and, if before_capital, before a new sentence."""
    if not match[0].endswith("."):
        return ""
    after = match.string[match.end():match.end() + 2]
    if not after.strip(" \t") or after[0] in ".\n":
        return "."
    return "." if before_capital and after[0] in " \t" and after[1:].isupper() else ""


def abbreviation(match):
    return _capitalised_at_sentence_start(match, ABBREVIATIONS[match[0]])


def titles(match):
    words = " ".join(TITLES[t] for t in re.findall(r"[^\W\d_]+", match["titles"]))
    return _capitalised_at_sentence_start(match, words) + _kept_full_stop(match, False)


def city(match):
    words = "thành phố" + (" " + CITIES[match["city"]] if match["city"] else "")
    return _capitalised_at_sentence_start(match, words) + _kept_full_stop(match, False)


def et_cetera(match):
    return _capitalised_at_sentence_start(match, "vân vân") + _kept_full_stop(match, True)


def district(match):
    return "quận " if match["w"] == "Q" else "phường "


# --- Bare numbers ---------------------------------------------------------------------

def negative(match):
    return "âm " + read_number(match["n"])


def number(match):
    return read_number(match[0])
