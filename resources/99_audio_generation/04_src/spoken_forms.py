"""The written forms a speech engine would misread, rewritten into the words a reader says.

The text is read once, left to right. At each word start the forms are tried in the order of
FORMS, and the first that fits is rewritten; so the more specific reading wins: a web address
before its dots, a phone number before a thousands grouping, a date only with the context of
a date (the word "ngày", a weekday, a year), a score or a ratio after the words that announce
one, a range before the date its digits could also be, a sign with its unit, a unit before a
bare number. What no form takes is left as written.

The readings chosen where Vietnamese has more than one: a range is "đến"; a fraction, a ratio
and an address number are "trên" ("9/10" "chín trên mười"); a score is its two numbers (with
a pause between numbers of more than one digit); a phone number is read digit by digit in its
written groups, a comma between groups; "x" between sizes is "nhân"; a per-unit slash is
"một" ("đ/tháng" "đồng một tháng"); an address says its signs ("chấm", "a còng").
"""

import re

from spoken_tables import (ABBREVIATIONS, ADDRESS_SIGNS, ADDRESS_WORDS, CITIES, CURRENCIES,
                           CURRENCIES_BEFORE, DATE_WORDS, DOTLESS_TITLES, HEIGHT_WORDS, LENGTHS,
                           LETTER_NAMES, MULTIPLIERS, ORDINAL_WORDS, POWERS,
                           RATIO_WORDS, ROMAN_WORDS, SCALES, SCORE_WORDS, SLASH_DATE_WORDS,
                           TITLES, TOP_LEVEL_DOMAINS, UNITS, WEEKDAY_WORDS)
from vietnamese_numbers import (digit_words, integer_words, number_words, ordinal_words,
                                read_number, roman_value)


def _alternation(words):
    return "|".join(re.escape(w) for w in sorted(words, key=len, reverse=True))


def _words(words):
    """Any of the words, in any case, followed by white space."""
    return r"(?i:" + _alternation(words) + r")\s+"


def _date_words(words):
    """Any of the words, in any case, followed by white space or an opening bracket."""
    return r"(?i:" + _alternation(words) + r")(?:\s*\(|\s+)"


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
WEEKDAY = r"(?:(?i:thứ)\s+(?:[2-7](?!\d)|(?i:" + _alternation(WEEKDAY_WORDS) + r")\b)" \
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

UNIT_ALT = _alternation(UNITS)
CURRENCY_ALT = _alternation(CURRENCIES)
SCALE_ALT = _alternation(SCALES)
QUANTITY = (
    r"(?P<sign>[-−](?=\d))?(?P<n>" + NUM + r")"
    r"(?P<gap>\s?)(?:"
    r"(?P<length>" + _alternation(LENGTHS) + r")(?P<power>[23])(?!\d)"
    r"|(?P<metre>m)(?P<rest>\d{1,2})(?!\d)"
    r"|(?P<multiplier>" + _alternation(MULTIPLIERS) + r")(?P<more>\d{1,3})(?!\d)"
    r"|(?P<unit>" + UNIT_ALT + r")" + NO_LETTER +
    r"|(?P<percent>%)"
    r"|(?P<currency>" + CURRENCY_ALT + r")" + NO_LETTER +
    r"|(?P<scale>" + SCALE_ALT + r")(?:\s?(?P<scaled_currency>" + CURRENCY_ALT + r")" +
    NO_LETTER + r"|(?=/))"
    r")(?:/(?P<per>[^\W\d_][^\W_]*))?"
)
QUANTITY_RE = re.compile(QUANTITY)
# A quantity or a bare number, without names, to be embedded in a range.
SIDE = re.sub(r"\(\?P<\w+>", "(?:", r"(?:" + QUANTITY + r"|[-−]?" + NUM + r")")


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


def _range(match):
    first, second = match["a"], match["b"]
    if not match["from"] and first.isdigit() and second.isdigit() and len(first) <= 15 \
            and len(second) <= 15 and int(first) >= int(second):
        # "3-2" counts down: a score, not a range.
        return score_words(first, second)
    return (match["from"] or "") + side_words(first) + " đến " + side_words(second)


def _money_before(match):
    scale = " " + match["scale"] if match["scale"] else ""
    return read_number(match["n"]) + scale + " " + CURRENCIES[match["currency"]]


def _dimensions(match):
    sizes = re.split(r"\s?[x×]\s?", match["sizes"])
    words = " nhân ".join(read_number(size) for size in sizes)
    return words + (" " + unit_words(match["unit"]) if match["unit"] else "")


def _height(match):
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


def _date(match):
    parts = match.groupdict()
    words = _date_context(parts["context"]) + date_words(parts["d"], parts["m"], parts.get("y"))
    if parts.get("tail"):
        second = TAIL_RE.fullmatch(parts["tail"])
        to = " đến " if second["to"].strip() in "-–" else second["to"]
        words += to + "ngày " + date_words(second["d"], second["m"], second["y"])
    return words


def _days(match):
    """Days of one month: "10-12/8" is "ngày mười đến mười hai tháng tám"."""
    return _date_context(match["context"]) + number_words(int(match["d"])) + " đến " + \
        date_words(match["d2"], match["m"], match["y"])


def _month_year(match):
    return (match["context"] or "tháng ") + month_words(int(match["m"])) + " năm " + \
        integer_words(match["y"])


def _quarter(match):
    quarter = match["q"]
    value = int(quarter) if quarter.isdigit() else roman_value(quarter)
    words = ("quý " if match["word"] == "Q" else match["word"]) + number_words(value)
    return words + (" năm " + integer_words(match["y"]) if match["y"] else "")


TIME = (r"(?P<h>" + HOUR + r")(?:\s?(?:[hH]|g(?=[0-5]\d))(?P<m>[0-5]\d)?(?:p|')?"
        r"|:(?P<colon_m>[0-5]\d)(?::(?P<s>[0-5]\d))?(?!\d|:\d))")
TIME_RE = re.compile(TIME)
TIME_SIDE = re.sub(r"\(\?P<\w+>", "(?:", TIME)


def time_words(text):
    match = TIME_RE.fullmatch(text)
    return _clock(match["h"], match["m"] or match["colon_m"], match["s"])


def _time_range(match):
    first = match["first"]
    first_words = number_words(int(first)) if first.isdigit() else time_words(first)
    return first_words + " đến " + time_words(match["last"])


# --- Words that decide the reading of the number after them ------------------------------

def _ordinal(match):
    number = match["n"]
    value = int(number) if number.isdigit() else roman_value(number)
    return match["before"] + match["word"] + " " + ordinal_words(value)


def _weekday_list(match):
    items = re.split(r"(\s*,\s*|\s+(?i:và|hoặc|đến|tới)\s+|\s?[-–]\s?)", match[0])
    words = weekday_words(re.sub(r"\s+", " ", items[0]))
    for joint, item in zip(items[1::2], items[2::2]):
        number = ordinal_words(int(item))
        words += (" đến thứ " + number) if joint.strip() in "-–" else joint + number
    return words


def _short_weekdays(match):
    words = weekday_words(match["first"])
    return words + (" đến " + weekday_words(match["last"]) if match["last"] else "")


def _roman(match):
    return match["word"] + " " + number_words(roman_value(match["r"]))


def _month(match):
    return match["word"] + " " + month_words(int(match["m"]))


def _score(match):
    return match["context"] + score_words(match["a"], match["b"])


def _ratio(match):
    return match["context"] + read_number(match["a"]) + " trên " + read_number(match["b"])


def _colon_pair(match):
    if len(match["b"]) == 1:
        return score_words(match["a"], match["b"])
    return read_number(match["a"]) + " trên " + read_number(match["b"])


def _slashed(match):
    return match["context"] + " trên ".join(read_number(p) for p in match["path"].split("/"))


# --- Phone numbers, addresses, letters ---------------------------------------------------

def _phone(match):
    groups = re.findall(r"\+?\d+", match[0])
    if len(groups) == 1:
        # Written without spaces: "1900" and a country code ("+84") are groups of their own.
        cut = 3 if groups[0].startswith("+") else 4
        groups = [groups[0][:cut], groups[0][cut:]]
    return ", ".join(("cộng " if g.startswith("+") else "") + digit_words(g.lstrip("+"))
                     for g in groups)


def _address(match):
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


def _glued(match):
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


def _abbreviation(match):
    return _capitalised_at_sentence_start(match, ABBREVIATIONS[match[0]])


def _titles(match):
    words = " ".join(TITLES[t] for t in re.findall(r"[^\W\d_]+", match["titles"]))
    return _capitalised_at_sentence_start(match, words) + _kept_full_stop(match, False)


def _city(match):
    words = "thành phố" + (" " + CITIES[match["city"]] if match["city"] else "")
    return _capitalised_at_sentence_start(match, words) + _kept_full_stop(match, False)


def _etc(match):
    return _capitalised_at_sentence_start(match, "vân vân") + _kept_full_stop(match, True)


def _district(match):
    return "quận " if match["w"] == "Q" else "phường "


TITLE_ALT = _alternation(TITLES)
ADDRESS_END = r"[^\s<>\"'.,;:!?)\]]"
DATE_CONTEXT = r"(?P<context>" + _date_words(DATE_WORDS) + r"|" + WEEKDAY + r"[\s,(]+)"
SLASH_DATE_CONTEXT = r"(?P<context>" + _date_words(DATE_WORDS + SLASH_DATE_WORDS) + r"|" + \
    WEEKDAY + r"[\s,(]+)"
FORMS = [
    # Addresses first: their dots, digits and signs are their own.
    # (Only from the start of the run of word characters and signs: read from each of its
    # inner word starts, a long run would be scanned again and again.)
    (r"(?<![\w.+-])[A-Za-z0-9][\w.+-]*@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+", _address),
    (r"(?:(?i:https?://)|www\.)[^\s<>\"']*" + ADDRESS_END, _address),
    (r"(?<![\w.-])[A-Za-z0-9][A-Za-z0-9-]*(?:\.[A-Za-z0-9-]+)*\.(?:" +
     _alternation(TOP_LEVEL_DOMAINS) +
     r")(?:/[^\s<>\"']*" + ADDRESS_END + r")?(?!\w|-|\.\w)", _address),
    # Titles, cities and abbreviations, before the dots they end with are read as full stops.
    # A chain of titles, one title with its dot, or without it one that is no other word.
    (r"(?P<titles>(?:" + TITLE_ALT + r")(?:\.\s?(?:" + TITLE_ALT + r"))+|(?:" + TITLE_ALT +
     r")(?=\.)|(?:" + _alternation(DOTLESS_TITLES) + r")(?=\s+" + UPPER + r"))\.?", _titles),
    (r"(?:TP|Tp)(?:(?:\.\s?|\s)?(?P<city>" + _alternation(CITIES) + r")" + END + r"|\.|(?=\s+" +
     UPPER + r"))", _city),
    (r"v\.v\.", _etc),
    (r"(?<!\.)(?:" + _alternation(ABBREVIATIONS) + r")(?![^\W_])", _abbreviation),
    (r"(?P<w>[QP])\.\s?(?=\d)", _district),
    # Phone numbers, before the groupings and ranges their separators look like.
    (r"\+\d{1,3}(?:[ .-]\d{1,4}){2,4}(?!\d)|\+\d{9,13}(?!\d)", _phone),
    (r"\(0\d{1,3}\)\s?\d{3,4}[ .-]?\d{3,4}(?!\d)", _phone),
    (r"(?=0(?:[ .-]?\d){9,10}(?![ .-]?\d))0\d{1,3}(?:[ .-]\d{1,4}){1,3}(?!\d)", _phone),
    (r"1[89]00[ .-]?\d{2}[ .-]?\d{2}(?:[ .-]?\d{2})?(?!\d)", _phone),
    # An address or document number is never a date ("số 12/5/24").
    (r"(?P<context>" + _words(ADDRESS_WORDS) + r")(?P<path>\d+(?:/\d+)+)" + NUMBER_END, _slashed),
    # Dates: with their year, or after words that say date, or two of them joined.
    (DATE_CONTEXT + r"?(?P<y>\d{4})-(?P<m>0[1-9]|1[0-2])-(?P<d>0[1-9]|[12]\d|3[01])(?!\d)",
     _date),
    (SLASH_DATE_CONTEXT + r"?(?P<d>" + DAY + r")[-–](?P<d2>" + DAY + r")/(?P<m>" + MONTH +
     r")(?:/(?P<y>\d{4}))?(?!\d|[/.,]\d)", _days),
    (SLASH_DATE_CONTEXT + r"?(?P<d>" + DAY + r")/(?P<m>" + MONTH + r")/(?P<y>\d{4}|\d{2})"
     r"(?!\d|[/.-]\d)" + DATE_TAIL + "?", _date),
    (DATE_CONTEXT + r"?(?P<d>" + DAY + r")-(?P<m>" + MONTH + r")-(?P<y>\d{4})(?!\d|[/.-]\d)",
     _date),
    (DATE_CONTEXT + r"?(?P<d>" + DAY + r")\.(?P<m>" + MONTH + r")\.(?P<y>\d{4})(?!\d|[/.-]\d)",
     _date),
    (SLASH_DATE_CONTEXT + r"(?P<d>" + DAY + r")/(?P<m>" + MONTH + r")(?!\d|[/.,]\d)" +
     DATE_TAIL + "?", _date),
    (DATE_CONTEXT + r"(?P<d>" + DAY + r")-(?P<m>" + MONTH + r")(?!\d|[-/.,]\d)", _date),
    (r"(?P<context>)(?P<d>" + DAY + r")/(?P<m>" + MONTH + r")" + DATE_TAIL, _date),
    (r"(?P<word>(?i:quý)\s+|Q(?=[1-4]/\d{4}))(?P<q>[1-4]|IV|I{1,3})(?:/(?P<y>\d{4}))?"
     r"(?!\w|/\d)", _quarter),
    (r"(?P<context>(?i:tháng)\s+)?(?P<m>" + MONTH + r")/(?P<y>\d{4})(?!\d|/\d)", _month_year),
    # Words that say how the numbers after them read.
    (r"(?P<context>" + _words(SCORE_WORDS) + r")(?P<a>\d{1,3})\s?[-–:]\s?(?P<b>\d{1,3})" +
     NUMBER_END, _score),
    (r"(?P<context>" + _words(RATIO_WORDS) + r")(?P<a>" + NUM + r")\s?[:/]\s?(?P<b>" + NUM + r")" +
     NUMBER_END, _ratio),
    (r"(?P<before>" + _words(ORDINAL_WORDS) + r")(?P<word>(?i:thứ))\s+(?P<n>\d{1,15}|" + ROMAN +
     r")" + NUMBER_END, _ordinal),
    (r"(?i:thứ)\s+[2-7](?:(?:\s*,\s*|\s+(?i:và|hoặc|đến|tới)\s+|\s?[-–]\s?)[2-7])+" +
     NUMBER_END, _weekday_list),
    (r"(?P<before>)(?P<word>(?i:thứ))\s+(?P<n>\d{1,15}|" + ROMAN + r")" + NUMBER_END, _ordinal),
    (r"(?P<first>T[2-7])(?:" + DASH + r"(?P<last>T[2-7]|CN))?" + END, _short_weekdays),
    (r"(?P<word>(?i:" + _alternation(ROMAN_WORDS) + r"))\s+(?P<r>" + ROMAN + r")" + END, _roman),
    (r"(?P<word>(?i:tháng))\s+(?P<m>\d{1,2})(?!\d|[.,]\d|\s+(?:ngày|tuần)\b)", _month),
    # Times, alone and as ranges, before the ranges and units their letters look like.
    (r"(?P<first>" + TIME_SIDE + r"|" + HOUR + r")" + DASH + r"(?P<last>" + TIME_SIDE + r")" + END,
     _time_range),
    (TIME + END, lambda match: time_words(match[0])),
    (r"(?P<a>\d{1,3}):(?P<b>\d(?!\d)|\d{3,}(?:\.\d{3})*)" + NUMBER_END, _colon_pair),
    # Ranges before the signs, units and dates their dash and digits look like.
    (r"(?P<from>(?i:từ)\s+)?(?P<a>" + SIDE + r")" + DASH + r"(?P<b>" + SIDE + r")" + NUMBER_END,
     _range),
    # A currency before its amount, unless the amount is a rate in another one ("USD 23.000 đ").
    (r"(?P<currency>" + _alternation(CURRENCIES_BEFORE) + r")\s?(?P<n>" + NUM + r")(?:\s(?P<scale>"
     + SCALE_ALT + r"))?" + NUMBER_END + r"(?!\s?(?:đồng|" + CURRENCY_ALT + r")" + END + ")",
     _money_before),
    (r"(?P<sizes>" + NUM + r"(?:\s?[x×]\s?" + NUM + r"){1,2})(?:\s?(?P<unit>" + UNIT_ALT +
     r"|(?:" + _alternation(LENGTHS) + r")[23]))?" + END, _dimensions),
    # A height is metres and centimetres, even where "1m2" would be an area.
    (r"(?P<context>" + _words(HEIGHT_WORDS) + r")(?P<n>\d)m(?P<rest>\d{1,2})" + END, _height),
    (QUANTITY + END, quantity_words),
    (r"(?P<context>)(?P<path>" + NUM + r"(?:/" + NUM + r")+)" + NUMBER_END, _slashed),
    (r"(?<![.,)])[-−](?P<n>" + NUM + r")", lambda match: "âm " + read_number(match["n"])),
    (r"(?:[^\W\d_]+\d|\d+[^\W\d_])[^\W_]*(?:(?<=\d)[.,]\d+)*", _glued),
    (NUM, lambda match: read_number(match[0])),
]
COMPILED_FORMS = [(re.compile(pattern), reading) for pattern, reading in FORMS]
# Where a form can start: a digit or a sign, a capital (abbreviations, titles, codes), a word
# run into a digit or a sign of an address ("B12", "v.v.", "lien.he@", "www."), the lower-case
# abbreviations, or up to three words before a digit or a roman numeral ("ngày 15/3", "vị
# trí thứ 2", "thế kỷ XXI"). Most word starts of a prose text are none of these, and are
# passed over without trying every form.
FORM_START = (r"(?=[\d+($€−-]|" + UPPER + r"|[^\W\d_]*[\d@.&:_+-]|(?:[^\W\d_]+[\s,(]+){1,3}"
              r"[\dIVXL]|(?:" + _alternation(a for a in ABBREVIATIONS if a.islower()) + r")" +
              END + r")")
SCANNER = re.compile(r"(?<!\w)" + FORM_START + r"(?:" + "|".join(
    "(?P<f%d>%s)" % (index, re.sub(r"\(\?P<\w+>", "(?:", pattern))
    for index, (pattern, _) in enumerate(FORMS)) + ")")
AMPERSAND_RE = re.compile(r"\s?&\s?")


def _spoken(found):
    pattern, reading = COMPILED_FORMS[int(found.lastgroup[1:])]
    return reading(pattern.match(found.string, found.start()))


def expand(text):
    """The text with its numbers, dates, times, amounts, units, codes, addresses and
    abbreviations in words."""
    return AMPERSAND_RE.sub(" và ", SCANNER.sub(_spoken, text))


NON_FINAL_DOT_RE = re.compile(r"(?<![^\W_])(?:" + TITLE_ALT + r"|TP|Tp|[QP])\.$")


def continues_after(chunk, following):
    """Whether a text that ends at a sentence dot goes on in the following text: the dot of a
    title, a city or a district ("TP. HCM", "GS. An"), or "v.v." in mid-sentence."""
    return bool(NON_FINAL_DOT_RE.search(chunk)) or \
        (chunk.endswith("v.v.") and following[:1].islower())
