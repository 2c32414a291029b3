"""The words the spoken forms are made of: abbreviations, titles, units, currencies, letter
names, and the words whose presence before a number decides how it is read."""

ABBREVIATIONS = {
    "TPHCM": "thành phố Hồ Chí Minh",
    "HCM": "Hồ Chí Minh",
    "UBND": "ủy ban nhân dân",
    "HĐND": "hội đồng nhân dân",
    "THPT": "trung học phổ thông",
    "THCS": "trung học cơ sở",
    "ĐH": "đại học",
    "CLB": "câu lạc bộ",
    "SĐT": "số điện thoại",
    "CSGT": "cảnh sát giao thông",
    "BHXH": "bảo hiểm xã hội",
    "BHYT": "bảo hiểm y tế",
    "CNTT": "công nghệ thông tin",
    "LHQ": "Liên Hợp Quốc",
    "HN": "Hà Nội",
    "VN": "Việt Nam",
    "TNHH": "trách nhiệm hữu hạn",
    "MTV": "một thành viên",
    "CTCP": "công ty cổ phần",
    "TMCP": "thương mại cổ phần",
    "Cty": "công ty",
    "cty": "công ty",
    "NXB": "nhà xuất bản",
    "HLV": "huấn luyện viên",
    "BĐS": "bất động sản",
    "GD&ĐT": "giáo dục và đào tạo",
    "KH&CN": "khoa học và công nghệ",
    "ĐBQH": "đại biểu Quốc hội",
    "NHNN": "Ngân hàng Nhà nước",
}

# Titles before a name, alone or chained with dots ("PGS.TS.", "GS.TS").
TITLES = {
    "PGS": "phó giáo sư", "GS": "giáo sư", "TS": "tiến sĩ", "ThS": "thạc sĩ",
    "BS": "bác sĩ", "KS": "kỹ sư", "LS": "luật sư", "NCS": "nghiên cứu sinh",
    "DS": "dược sĩ", "NSND": "nghệ sĩ nhân dân", "NSƯT": "nghệ sĩ ưu tú",
    "NGƯT": "nhà giáo ưu tú",
}

# The titles also written without their dot before a name ("GS Ngô"); "KS" and "DS" without it
# are as often a hotel ("khách sạn") or a list ("danh sách").
DOTLESS_TITLES = ["PGS", "GS", "TS", "ThS", "BS", "LS", "NCS", "NSND", "NSƯT", "NGƯT"]

CITIES = {"HCM": "Hồ Chí Minh", "HN": "Hà Nội"}

CURRENCIES = {"đồng": "đồng", "đ": "đồng", "VND": "đồng", "VNĐ": "đồng", "vnđ": "đồng",
              "vnd": "đồng", "USD": "đô la", "$": "đô la", "EUR": "ơ rô", "€": "ơ rô"}
# The currencies written before their amount ("$20", "USD 100").
CURRENCIES_BEFORE = ["$", "€", "USD", "EUR", "VND", "VNĐ"]
SCALES = ["nghìn", "ngàn", "triệu", "tỷ", "tỉ"]

UNITS = {
    "km/h": "ki lô mét trên giờ", "m/s": "mét trên giây", "km²": "ki lô mét vuông",
    "m²": "mét vuông", "m³": "mét khối", "cm²": "xen ti mét vuông", "cm³": "xen ti mét khối",
    "km": "ki lô mét", "cm": "xen ti mét", "mm": "mi li mét", "dm": "đề xi mét", "m": "mét",
    "kg": "ki lô gam", "mg": "mi li gam", "g": "gam", "ml": "mi li lít", "l": "lít",
    "ha": "héc ta", "°C": "độ xê", "°F": "độ ép", "°": "độ", "kWh": "ki lô oát giờ",
    "kW": "ki lô oát", "W": "oát", "kV": "ki lô vôn", "V": "vôn", "mAh": "mi li am pe giờ",
    "GHz": "gi ga héc", "MHz": "mê ga héc", "Hz": "héc", "TB": "tê ra bai", "GB": "gi ga bai",
    "MB": "mê ga bai", "KB": "ki lô bai", "Mbps": "mê ga bít trên giây", "cc": "xê xê",
    "k": "nghìn", "tr": "triệu",
}
# Lengths whose square and cube are written with a digit after them ("100m2", "10m3").
POWERS = {"2": "vuông", "3": "khối"}
LENGTHS = ["km", "cm", "mm", "dm", "m"]
# Multipliers whose following digits continue the amount ("1tr5" is 1,500,000).
MULTIPLIERS = {"tr": 1_000_000, "k": 1000}

# Letters said by name when they stand alone next to digits ("B12", "CO2", "10A1").
LETTER_NAMES = {
    "a": "a", "b": "bê", "c": "xê", "d": "đê", "đ": "đê", "e": "e", "ê": "ê", "f": "ép",
    "g": "giê", "h": "hát", "i": "i", "j": "gi", "k": "ca", "l": "lờ", "m": "em", "n": "en",
    "o": "o", "ô": "ô", "ơ": "ơ", "p": "pê", "q": "quy", "r": "rờ", "s": "ét", "t": "tê",
    "u": "u", "ư": "ư", "v": "vê", "w": "vê kép", "x": "ích", "y": "i", "z": "dét",
}

# Words of a web or e-mail address said aloud.
ADDRESS_SIGNS = {".": "chấm", "@": "a còng", "/": "gạch chéo", "-": "gạch ngang",
                 "_": "gạch dưới", ":": "hai chấm", "?": "chấm hỏi", "=": "bằng", "&": "và",
                 "#": "thăng", "%": "phần trăm", "+": "cộng", "~": "ngã"}
TOP_LEVEL_DOMAINS = ["com", "net", "org", "edu", "gov", "info", "io", "biz", "vn"]

# The words after which a roman numeral is a number ("thế kỷ XXI", "Chương IV").
ROMAN_WORDS = ["thế kỷ", "thế kỉ", "chương", "phần", "tập", "khóa", "khoá", "đại hội",
               "học kỳ", "học kì", "kỳ", "kì", "hạng", "cấp", "loại", "bài", "mục", "phụ lục",
               "thế chiến", "giai đoạn", "quân khu", "đợt", "vòng", "điều", "nhóm"]
# Before a d/m or d-m, these say it is a date; without them it is a range or a fraction.
DATE_WORDS = ["ngày", "mùng", "mồng"]
# Before a d/m only ("sáng 15/3", "vào 30/4"), as "vào 5-7 ngày" is a range.
SLASH_DATE_WORDS = ["hôm nay", "hôm", "sáng", "trưa", "chiều", "tối", "đêm", "khuya", "vào",
                    "trước", "hạn"]
WEEKDAY_WORDS = ["hai", "ba", "tư", "năm", "sáu", "bảy"]
# Before "a-b" or "a:b", a score ("thắng 3-2"); before "a:b" or "a/b", a ratio ("tỷ lệ 1:10").
SCORE_WORDS = ["thắng", "thua", "hòa", "hoà", "tỷ số", "tỉ số", "dẫn", "gỡ hòa", "gỡ hoà"]
RATIO_WORDS = ["tỷ lệ", "tỉ lệ", "pha"]
# Before "thứ", an ordinal that does not start a list of weekdays ("lần thứ 2, 4 người").
ORDINAL_WORDS = ["lần", "người", "đứng", "xếp", "hạng", "vị trí", "giải", "con", "cháu",
                 "lớp", "tầng", "phần", "đợt", "khóa", "khoá", "năm"]
# Before a slashed number, an address or a document number ("số 12/5", "hẻm 12/5/3").
ADDRESS_WORDS = ["số", "hẻm", "ngõ", "ngách", "kiệt"]
# Before "1m2", a height ("một mét hai"), not an area.
HEIGHT_WORDS = ["cao", "chiều cao", "cao khoảng", "cao tới"]
