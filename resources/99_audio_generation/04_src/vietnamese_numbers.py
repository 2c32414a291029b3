"""Numbers as a Vietnamese reader says them.

The readings chosen where Vietnamese has more than one: "nghìn" (not "ngàn"), "lẻ" (not
"linh") for an inner zero ten, "tư" for a unit four after the tens ("hai mươi tư"), "mốt" and
"lăm" after the tens, "phẩy" for the decimal comma and "chấm" for a decimal dot, as written.

A digit string becomes an integer only when it is short enough to be an amount, so a long
code or a pasted run of digits never meets Python's integer-string limit.
"""

import re

DIGITS = ["không", "một", "hai", "ba", "bốn", "năm", "sáu", "bảy", "tám", "chín"]

# Digit strings longer than this (account and card numbers, codes) are read digit by digit...
LONGEST_NUMBER = 15
# ...unless they are a round amount in "tỷ" of at most this many digits ("một triệu tỷ").
LONGEST_ROUND_NUMBER = 18
ROUND_ZEROS = 9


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


def is_amount(digits):
    """Whether a plain digit string reads as a number rather than digit by digit."""
    if len(digits) > 1 and digits.startswith("0"):
        return False
    if len(digits) <= LONGEST_NUMBER:
        return True
    return len(digits) <= LONGEST_ROUND_NUMBER and digits.endswith("0" * ROUND_ZEROS)


def integer_words(digits):
    """A digit string in words: as a number when it is an amount, else digit by digit."""
    return number_words(int(digits)) if is_amount(digits) else digit_words(digits)


def fraction_words(digits):
    """The digits after a decimal mark: up to three as a number ("ba phẩy hai mươi lăm"),
    more, or a leading zero, digit by digit."""
    if digits.startswith("0") or len(digits) > 3:
        return digit_words(digits)
    return number_words(int(digits))


GROUP = r"[1-9]\d{0,2}"
VIETNAMESE_GROUPED_RE = re.compile(r"(?P<whole>" + GROUP + r"(?:\.\d{3})+)"
                                   r"(?:,(?P<fraction>\d+))?")
ENGLISH_GROUPED_RE = re.compile(r"(?P<whole>" + GROUP + r"(?:(?:,\d{3}){2,}|,\d{3}(?=\.)))"
                                r"(?:\.(?P<fraction>\d+))?")
DECIMAL_RE = re.compile(r"(?P<whole>\d+)(?P<mark>[.,])(?P<fraction>\d+)")


def _grouped_words(match, decimal_mark):
    digits = re.sub(r"\D", "", match["whole"])
    # The grouping says the digits are an amount, as far as amounts are read.
    words = number_words(int(digits)) if len(digits) <= LONGEST_ROUND_NUMBER else \
        digit_words(digits)
    if match["fraction"]:
        words += " " + decimal_mark + " " + fraction_words(match["fraction"])
    return words


def read_number(text):
    """A number as written ("1.250.000", "3,5", "0912") in words.

    Vietnamese writes "." between thousands and "," before decimals ("1.250.000,5"). A dot
    that cannot separate thousands (after a leading 0 group, before a group not of three
    digits: "0.125", "3.14159") is a decimal dot, and two or more commas between groups of
    three are English thousands ("1,000,000"). Other runs ("1.2.3", "1,2,3") are read piece
    by piece. Grouped numbers too long to be amounts are read digit by digit.
    """
    match = VIETNAMESE_GROUPED_RE.fullmatch(text)
    if match:
        return _grouped_words(match, "phẩy")
    match = ENGLISH_GROUPED_RE.fullmatch(text)
    if match:
        return _grouped_words(match, "chấm")
    match = DECIMAL_RE.fullmatch(text)
    if match:
        mark = "phẩy" if match["mark"] == "," else "chấm"
        return integer_words(match["whole"]) + " " + mark + " " + fraction_words(match["fraction"])
    if "," in text:
        return ", ".join(integer_words(piece) if piece.isdigit() else read_number(piece)
                         for piece in text.split(","))
    if "." in text:
        return " chấm ".join(integer_words(piece) for piece in text.split("."))
    return integer_words(text)


def ordinal_words(value):
    """The word after "thứ": "nhất" for 1, "tư" for 4, else the number."""
    return {1: "nhất", 4: "tư"}.get(value) or number_words(value)


ROMAN_VALUES = {"I": 1, "V": 5, "X": 10, "L": 50}


def roman_value(numeral):
    """The value of a roman numeral of I, V, X and L ("XXI" is 21)."""
    total = 0
    for index, letter in enumerate(numeral):
        value = ROMAN_VALUES[letter]
        following = ROMAN_VALUES[numeral[index + 1]] if index + 1 < len(numeral) else 0
        total += -value if value < following else value
    return total
