"""The written forms a speech engine would misread, and the order in which they are tried.

The text is read once, left to right. At each word start the forms are tried in the order of
FORMS, and the first that fits is rewritten; so the more specific reading wins: a web address
before its dots, a phone number before a thousands grouping, a date only with the context of
a date (the word "ngày", a weekday, a year), a score or a ratio after the words that announce
one, a range before the date its digits could also be, a sign with its unit, a unit before a
bare number. What no form takes is left as written.

How each form is said is in spoken_readings.
"""

import re

import spoken_readings as read
from spoken_readings import (CURRENCY_ALT, DASH, DATE_TAIL, DAY, END, HOUR, MONTH, NUM,
                             NUMBER_END, QUANTITY, ROMAN, SCALE_ALT, SIDE, TIME, TIME_SIDE,
                             UNIT_ALT, UPPER, WEEKDAY, alternation, date_words_before,
                             unnamed, words_before)
from spoken_tables import (ABBREVIATIONS, ADDRESS_WORDS, CITIES, CURRENCIES_BEFORE, DATE_WORDS,
                           DOTLESS_TITLES, HEIGHT_WORDS, LENGTHS, ORDINAL_WORDS, RATIO_WORDS,
                           ROMAN_WORDS, SCORE_WORDS, SLASH_DATE_WORDS, TITLES, TOP_LEVEL_DOMAINS)

TITLE_ALT = alternation(TITLES)
ADDRESS_END = r"[^\s<>\"'.,;:!?)\]]"
DATE_CONTEXT = r"(?P<context>" + date_words_before(DATE_WORDS) + r"|" + WEEKDAY + r"[\s,(]+)"
SLASH_DATE_CONTEXT = (r"(?P<context>" + date_words_before(DATE_WORDS + SLASH_DATE_WORDS) + r"|" +
                      WEEKDAY + r"[\s,(]+)")
ORDINAL = r"(?P<word>(?i:thứ))\s+(?P<n>\d{1,15}|" + ROMAN + r")" + NUMBER_END

FORMS = [
    # Addresses first: their dots, digits and signs are their own. (An address is only taken
    # from the start of its run of word characters and signs: from each inner word start, a
    # long run would be scanned again and again.)
    (r"(?<![\w.+-])[A-Za-z0-9][\w.+-]*@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+", read.address),
    (r"(?:(?i:https?://)|www\.)[^\s<>\"']*" + ADDRESS_END, read.address),
    (r"(?<![\w.-])[A-Za-z0-9][A-Za-z0-9-]*(?:\.[A-Za-z0-9-]+)*\.(?:" +
     alternation(TOP_LEVEL_DOMAINS) + r")(?:/[^\s<>\"']*" + ADDRESS_END + r")?(?!\w|-|\.\w)",
     read.address),
    # Titles, cities and abbreviations, before their dots are taken for full stops: a chain of
    # titles, a title with its dot, or without it one that is no other word.
    (r"(?P<titles>(?:" + TITLE_ALT + r")(?:\.\s?(?:" + TITLE_ALT + r"))+|(?:" + TITLE_ALT +
     r")(?=\.)|(?:" + alternation(DOTLESS_TITLES) + r")(?=\s+" + UPPER + r"))\.?", read.titles),
    (r"(?:TP|Tp)(?:(?:\.\s?|\s)?(?P<city>" + alternation(CITIES) + r")" + END + r"|\.|(?=\s+" +
     UPPER + r"))", read.city),
    (r"v\.v\.", read.et_cetera),
    (r"(?<!\.)(?:" + alternation(ABBREVIATIONS) + r")(?![^\W_])", read.abbreviation),
    (r"(?P<w>[QP])\.\s?(?=\d)", read.district),
    # Phone numbers, and card and account numbers in groups of four, before the groupings
    # and ranges their separators look like.
    (r"\+\d{1,3}(?:[ .-]\d{1,4}){2,4}(?!\d)|\+\d{9,13}(?!\d)", read.digit_groups),
    (r"\(0\d{1,3}\)\s?\d{3,4}[ .-]?\d{3,4}(?!\d)", read.digit_groups),
    (r"(?=0(?:[ .-]?\d){9,10}(?![ .-]?\d))0\d{1,3}(?:[ .-]\d{1,4}){1,3}(?!\d)",
     read.digit_groups),
    (r"1[89]00[ .-]?\d{2}[ .-]?\d{2}(?:[ .-]?\d{2})?(?!\d)", read.digit_groups),
    (r"\d{4}(?: \d{4}){2,}(?!\d)", read.digit_groups),
    # An address or document number is never a date ("số 12/5/24").
    (r"(?P<context>" + words_before(ADDRESS_WORDS) + r")(?P<path>\d+(?:/\d+)+)" + NUMBER_END,
     read.slashed),
    # Dates: with their year, or after words that say date, or two of them joined.
    (DATE_CONTEXT + r"?(?P<y>\d{4})-(?P<m>0[1-9]|1[0-2])-(?P<d>0[1-9]|[12]\d|3[01])(?!\d)",
     read.date),
    (SLASH_DATE_CONTEXT + r"?(?P<d>" + DAY + r")[-–](?P<d2>" + DAY + r")/(?P<m>" + MONTH +
     r")(?:/(?P<y>\d{4}))?(?!\d|[/.,]\d)", read.days),
    (SLASH_DATE_CONTEXT + r"?(?P<d>" + DAY + r")/(?P<m>" + MONTH + r")/(?P<y>\d{4}|\d{2})"
     r"(?!\d|[/.-]\d)" + DATE_TAIL + "?", read.date),
    (DATE_CONTEXT + r"?(?P<d>" + DAY + r")-(?P<m>" + MONTH + r")-(?P<y>\d{4})(?!\d|[/.-]\d)",
     read.date),
    (DATE_CONTEXT + r"?(?P<d>" + DAY + r")\.(?P<m>" + MONTH + r")\.(?P<y>\d{4})(?!\d|[/.-]\d)",
     read.date),
    (SLASH_DATE_CONTEXT + r"(?P<d>" + DAY + r")/(?P<m>" + MONTH + r")(?!\d|[/.,]\d)" +
     DATE_TAIL + "?", read.date),
    (DATE_CONTEXT + r"(?P<d>" + DAY + r")-(?P<m>" + MONTH + r")(?!\d|[-/.,]\d)", read.date),
    (r"(?P<context>)(?P<d>" + DAY + r")/(?P<m>" + MONTH + r")" + DATE_TAIL, read.date),
    (r"(?P<word>(?i:quý)\s+|Q(?=[1-4]/\d{4}))(?P<q>[1-4]|IV|I{1,3})(?:/(?P<y>\d{4}))?"
     r"(?!\w|/\d)", read.quarter),
    (r"(?P<context>(?i:tháng)\s+)?(?P<m>" + MONTH + r")/(?P<y>\d{4})(?!\d|/\d)",
     read.month_year),
    # Words that say how the numbers after them read.
    (r"(?P<context>" + words_before(SCORE_WORDS) + r")(?P<a>\d{1,3})\s?[-–:]\s?(?P<b>\d{1,3})" +
     NUMBER_END, read.score),
    (r"(?P<context>" + words_before(RATIO_WORDS) + r")(?P<a>" + NUM + r")\s?[:/]\s?(?P<b>" + NUM +
     r")" + NUMBER_END, read.ratio),
    (r"(?P<before>" + words_before(ORDINAL_WORDS) + r")" + ORDINAL, read.ordinal),
    (r"(?i:thứ)\s+[2-7](?:(?:\s*,\s*|\s+(?i:và|hoặc|đến|tới)\s+|\s?[-–]\s?)[2-7])+" +
     NUMBER_END, read.weekday_list),
    (r"(?P<before>)" + ORDINAL, read.ordinal),
    (r"(?P<first>T[2-7])(?:" + DASH + r"(?P<last>T[2-7]|CN))?" + END, read.short_weekdays),
    (r"(?P<word>(?i:" + alternation(ROMAN_WORDS) + r"))\s+(?P<r>" + ROMAN + r")" + END,
     read.roman),
    (r"(?P<word>(?i:tháng))\s+(?P<m>\d{1,2})(?!\d|[.,]\d|\s+(?:ngày|tuần)\b)", read.month),
    # Times, alone and as ranges, before the ranges and units their letters look like.
    (r"(?P<first>" + TIME_SIDE + r"|" + HOUR + r")" + DASH + r"(?P<last>" + TIME_SIDE + r")" +
     END, read.time_range),
    (TIME + END, read.clock_time),
    (r"(?P<a>\d{1,3}):(?P<b>\d(?!\d)|\d{3,}(?:\.\d{3})*)" + NUMBER_END, read.colon_pair),
    # Ranges before the signs, units and dates their dash and digits look like.
    (r"(?P<from>(?i:từ)\s+)?(?P<a>" + SIDE + r")" + DASH + r"(?P<b>" + SIDE + r")" + NUMBER_END,
     read.number_range),
    # A currency before its amount, unless the amount is a rate in another one ("USD 23.000 đ").
    (r"(?P<currency>" + alternation(CURRENCIES_BEFORE) + r")\s?(?P<n>" + NUM + r")(?:\s(?P<scale>"
     + SCALE_ALT + r"))?" + NUMBER_END + r"(?!\s?(?:" + CURRENCY_ALT + r")" + END + ")",
     read.money_before),
    (r"(?P<sizes>" + NUM + r"(?:\s?[x×]\s?" + NUM + r"){1,2})(?:\s?(?P<unit>" + UNIT_ALT +
     r"|(?:" + alternation(LENGTHS) + r")[23]))?" + END, read.dimensions),
    # A height is metres and centimetres, even where "1m2" would be an area.
    (r"(?P<context>" + words_before(HEIGHT_WORDS) + r")(?P<n>\d)m(?P<rest>\d{1,2})" + END,
     read.height),
    (QUANTITY + END, read.quantity_words),
    (r"(?P<context>)(?P<path>" + NUM + r"(?:/" + NUM + r")+)" + NUMBER_END, read.slashed),
    (r"(?<![.,)])[-−](?P<n>" + NUM + r")", read.negative),
    (r"(?:[^\W\d_]+\d|\d+[^\W\d_])[^\W_]*(?:(?<=\d)[.,]\d+)*", read.glued),
    (NUM, read.number),
]
COMPILED_FORMS = [(re.compile(pattern), reading) for pattern, reading in FORMS]
# Where a form can start: a digit or a sign, a capital (abbreviations, titles, codes), a word
# run into a digit or a sign of an address ("B12", "v.v.", "lien.he@", "www."), the lower-case
# abbreviations, or up to three words before a digit or a roman numeral ("ngày 15/3", "vị
# trí thứ 2", "thế kỷ XXI"). Most word starts of a prose text are none of these, and are
# passed over without trying every form. A new form must start at one of these.
FORM_START = (r"(?=[\d+($€−-]|" + UPPER + r"|[^\W\d_]*[\d@.&:_+-]|(?:[^\W\d_]+[\s,(]+){1,3}"
              r"[\dIVXL]|(?:" + alternation(a for a in ABBREVIATIONS if a.islower()) + r")" +
              END + r")")
# All forms in one pattern, each as its own group with its inner groups unnamed.
SCANNER = re.compile(r"(?<!\w)" + FORM_START + r"(?:" + "|".join(
    "(?P<f%d>%s)" % (index, unnamed(pattern))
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
