"""The rule-based Vietnamese normaliser: numbers and the forms built on them, abbreviations,
the prosody markers, the chunk-by-chunk events, and /normalize over real HTTP."""

import json
import re
import unittest

from server_support import SERVER_DIR, request, running_server

import normalizer
import server
import vietnamese_numbers
import voices

AUTH = {"Authorization": "Bearer secret-token"}


class NumberWordsTest(unittest.TestCase):
    def test_integers_are_read_as_a_vietnamese_reader_says_them(self):
        cases = {
            0: "không", 5: "năm", 10: "mười", 11: "mười một", 15: "mười lăm",
            20: "hai mươi", 21: "hai mươi mốt", 24: "hai mươi tư", 25: "hai mươi lăm",
            105: "một trăm lẻ năm", 110: "một trăm mười", 1000: "một nghìn",
            1005: "một nghìn không trăm lẻ năm", 2024: "hai nghìn không trăm hai mươi tư",
            1_250_000: "một triệu hai trăm năm mươi nghìn",
            1_000_005: "một triệu không trăm lẻ năm", 1_000_000_000: "một tỷ",
            3_000_000_021: "ba tỷ không trăm hai mươi mốt", -7: "âm bảy",
        }
        for value, words in cases.items():
            with self.subTest(value=value):
                self.assertEqual(vietnamese_numbers.number_words(value), words)

    def test_written_numbers_follow_the_vietnamese_separators(self):
        cases = {
            "1.250.000": "một triệu hai trăm năm mươi nghìn",
            "3,5": "ba phẩy năm",
            "3,05": "ba phẩy không năm",
            "2.5": "hai chấm năm",
            "0912345678": "không chín một hai ba bốn năm sáu bảy tám",
            "1234567890123456": "một hai ba bốn năm sáu bảy tám chín không một hai ba bốn năm sáu",
            # A round amount in "tỷ" is an amount even beyond fifteen digits.
            "1000000000000000": "một triệu tỷ",
            "1.000.000.000.000.000": "một triệu tỷ",
            # Dots that cannot separate thousands are decimal dots.
            "0.125": "không chấm một trăm hai mươi lăm",
            "3.14159": "ba chấm một bốn một năm chín",
            "10.762622": "mười chấm bảy sáu hai sáu hai hai",
            "1.2.3": "một chấm hai chấm ba",
            # Two commas between groups of three are English thousands; one is a decimal comma.
            "1,000,000": "một triệu",
            "1,234.5": "một nghìn hai trăm ba mươi tư chấm năm",
            "1.250.000,5": "một triệu hai trăm năm mươi nghìn phẩy năm",
            "1,2,3": "một, hai, ba",
        }
        for text, words in cases.items():
            with self.subTest(text=text):
                self.assertEqual(vietnamese_numbers.read_number(text), words)


class ExpandTest(unittest.TestCase):
    def test_each_kind_of_written_form_becomes_words(self):
        cases = [
            ("Ngày 15/3/2024 lúc 8h30, giá 1.250.000đ",
             "Ngày mười lăm tháng ba năm hai nghìn không trăm hai mươi tư lúc tám giờ ba mươi "
             "phút, giá một triệu hai trăm năm mươi nghìn đồng"),
            ("Hạn chót 30-4-2025.", "Hạn chót ngày ba mươi tháng tư năm hai nghìn không trăm hai "
             "mươi lăm."),
            ("tháng 12/2023", "tháng mười hai năm hai nghìn không trăm hai mươi ba"),
            ("lúc 14:05:09", "lúc mười bốn giờ năm phút chín giây"),
            ("lúc 7h", "lúc bảy giờ"),
            ("tăng 12,5%", "tăng mười hai phẩy năm phần trăm"),
            ("$20 và 15 USD và 100.000 VNĐ",
             "hai mươi đô la và mười lăm đô la và một trăm nghìn đồng"),
            ("50k", "năm mươi nghìn"),
            ("5km, 70kg, 36,6°C, 2 m²", "năm ki lô mét, bảy mươi ki lô gam, ba mươi sáu phẩy sáu "
             "độ xê, hai mét vuông"),
            ("90 km/h", "chín mươi ki lô mét trên giờ"),
            ("lần thứ 1, thứ 4, thứ 7", "lần thứ nhất, thứ tư, thứ bảy"),
            ("từ 2020-2024", "từ hai nghìn không trăm hai mươi đến hai nghìn không trăm hai mươi tư"),
            ("nhiệt độ -5", "nhiệt độ âm năm"),
            ("UBND TP.HCM và GS. An", "Ủy ban nhân dân thành phố Hồ Chí Minh và giáo sư An"),
            ("Q.1, P. 5", "quận một, phường năm"),
            ("sách, vở v.v.", "sách, vở vân vân."),
            ("Tom & Jerry", "Tom và Jerry"),
        ]
        for text, words in cases:
            with self.subTest(text=text):
                self.assertEqual(normalizer.expand(text), words)

    def test_what_only_looks_like_a_form_is_left_alone(self):
        cases = [
            ("Không có số nào ở đây.", "Không có số nào ở đây."),
            ("VNExpress", "VNExpress"),
            ("5 đứa trẻ", "năm đứa trẻ"),
            ("tháng 13/2024", "tháng mười ba/hai nghìn không trăm hai mươi tư"),
            ("32/12", "ba mươi hai trên mười hai"),
            ("lúc 25:00", "lúc hai mươi lăm:không không"),
        ]
        for text, words in cases:
            with self.subTest(text=text):
                self.assertEqual(normalizer.expand(text), words)


# Words Vietnamese says more than one way: a reading with either is right.
VARIANTS = [(r"\bngàn\b", "nghìn"), (r"\blinh\b", "lẻ"), (r"\bmươi bốn\b", "mươi tư"),
            (r"\bmươi nhăm\b", "mươi lăm"), (r"\btỉ\b", "tỷ"), (r"\bquý tư\b", "quý bốn"),
            (r"\bmỗi\b", "một")]


def canonical(words):
    for variant, chosen in VARIANTS:
        words = re.sub(variant, chosen, words)
    return words


class ListenerReadingTest(unittest.TestCase):
    """Everyday written forms read as a listener expects them, family by family. A case gives
    the text and its reading, or a tuple of the readings that are all right."""

    def assert_read(self, cases):
        for text, readings in cases:
            readings = (readings,) if isinstance(readings, str) else readings
            with self.subTest(text=text):
                self.assertIn(canonical(normalizer.expand(text)),
                              [canonical(reading) for reading in readings])

    def test_a_date_needs_the_context_of_a_date(self):
        self.assert_read([
            ("Từ 5-7 ngày", "Từ năm đến bảy ngày"),
            ("thắng 3-2", ("thắng ba hai", "thắng ba - hai")),
            ("hòa 1-1 rồi thua 10-12", "hòa một một rồi thua mười - mười hai"),
            ("trận 2-1", "trận hai một"),
            ("9/10 điểm", "chín trên mười điểm"),
            ("Nhà số 12/5", "Nhà số mười hai trên năm"),
            ("hẻm 12/5/24", "hẻm mười hai trên năm trên hai mươi tư"),
            ("mở cửa 24/7", "mở cửa hai mươi tư trên bảy"),
            ("ngày 5-7", "ngày năm tháng bảy"),
            ("Sáng 15/3, trời mưa", "Sáng ngày mười lăm tháng ba, trời mưa"),
            ("Thứ 2, 15/3", "Thứ hai, ngày mười lăm tháng ba"),
            ("thứ Hai (15/3)", "thứ Hai (ngày mười lăm tháng ba)"),
            ("Giá vàng hôm nay (5/7)", "Giá vàng hôm nay (ngày năm tháng bảy)"),
            ("mưa từ ngày 10-12/8", "mưa từ ngày mười đến mười hai tháng tám"),
            ("từ 15/3 đến 20/3", "từ ngày mười lăm tháng ba đến ngày hai mươi tháng ba"),
            ("nghỉ 30/4 - 1/5", "nghỉ ngày ba mươi tháng tư đến ngày một tháng năm"),
        ])

    def test_a_minus_sign_stays_with_its_unit_percentage_or_currency(self):
        self.assert_read([
            ("-5°C", "âm năm độ xê"),
            ("giảm -2%", "giảm âm hai phần trăm"),
            ("-50.000đ", "âm năm mươi nghìn đồng"),
            ("từ -5 đến -2°C", "từ âm năm đến âm hai độ xê"),
            ("nhiệt độ −3", "nhiệt độ âm ba"),
        ])

    def test_digits_glued_to_letters_get_word_boundaries(self):
        self.assert_read([
            ("cao 1m68", ("cao một mét sáu mươi tám", "cao một mét sáu tám")),
            ("1m5", "một mét năm"),
            ("1m05", "một mét không năm"),
            ("chiều cao 1m2", "chiều cao một mét hai"),
            ("100m2", "một trăm mét vuông"),
            ("10m3", "mười mét khối"),
            ("2x3m", "hai nhân ba mét"),
            ("5 x 20 m", "năm nhân hai mươi mét"),
            ("1tr5", ("một triệu năm trăm nghìn", "một triệu rưỡi")),
            ("2k5", ("hai nghìn năm trăm", "hai nghìn rưỡi")),
            ("8g30", "tám giờ ba mươi phút"),
            ("v1.2", "vê một chấm hai"),
            ("CO2", "xê o hai"),
            ("vitamin B12", "vitamin bê mười hai"),
            ("T7", "thứ bảy"),
            ("lớp 10A1", "lớp mười a một"),
            ("mạng 5G", "mạng năm giê"),
            ("iPhone15", "iPhone mười lăm"),
        ])

    def test_april_and_wednesday_are_tu(self):
        self.assert_read([
            ("30 tháng 4", "ba mươi tháng tư"),
            ("Tháng 4 năm 2024", "Tháng tư năm hai nghìn không trăm hai mươi tư"),
            ("Thứ 2, 3, 4", "Thứ hai, ba, tư"),
            ("thứ 2-6", "thứ hai đến thứ sáu"),
            ("T2 - CN", "thứ hai đến chủ nhật"),
            # A duration keeps its four; an ordinal is not a list of weekdays.
            ("3 tháng 4 ngày", "ba tháng bốn ngày"),
            ("lần thứ 2, 4 người", "lần thứ hai, bốn người"),
        ])

    def test_a_dot_that_cannot_separate_thousands_is_a_decimal_dot(self):
        self.assert_read([
            ("0.125", "không chấm một trăm hai mươi lăm"),
            ("số pi 3.14159", "số pi ba chấm một bốn một năm chín"),
            ("kinh độ 10.762622", "kinh độ mười chấm bảy sáu hai sáu hai hai"),
            ("1,000,000 VND", "một triệu đồng"),
            ("giá 1.250.000 đồng", "giá một triệu hai trăm năm mươi nghìn đồng"),
        ])

    def test_a_dash_between_measures_is_a_range(self):
        self.assert_read([
            ("50-60%", "năm mươi đến sáu mươi phần trăm"),
            ("25-30°C", "hai mươi lăm đến ba mươi độ xê"),
            ("8h-17h", "tám giờ đến mười bảy giờ"),
            ("8:00-17:00", "tám giờ đến mười bảy giờ"),
            ("8-17h", "tám đến mười bảy giờ"),
            ("5kg-10kg", "năm ki lô gam đến mười ki lô gam"),
            ("1-2 tỷ đồng", "một đến hai tỷ đồng"),
            ("10-15 triệu/tháng", "mười đến mười lăm triệu một tháng"),
        ])

    def test_phone_numbers_ratios_and_dates_of_every_writing(self):
        self.assert_read([
            ("0912.345.678", "không chín một hai, ba bốn năm, sáu bảy tám"),
            ("090-123-4567", "không chín không, một hai ba, bốn năm sáu bảy"),
            ("0912 345 678", "không chín một hai, ba bốn năm, sáu bảy tám"),
            ("1900 1234", "một chín không không, một hai ba bốn"),
            ("+84 912 345 678", "cộng tám bốn, chín một hai, ba bốn năm, sáu bảy tám"),
            ("(028) 3822 1234", "không hai tám, ba tám hai hai, một hai ba bốn"),
            ("tài khoản 1234 5678 9012", "tài khoản một hai ba bốn, năm sáu bảy tám, chín không một hai"),
            ("tỷ lệ 1:10", "tỷ lệ một trên mười"),
            ("tỉ số 1:0", "tỉ số một không"),
            ("1:0", "một không"),
            ("bản đồ 1:500", "bản đồ một trên năm trăm"),
            ("2024-03-15", "ngày mười lăm tháng ba năm hai nghìn không trăm hai mươi tư"),
            ("15.3.2024", "ngày mười lăm tháng ba năm hai nghìn không trăm hai mươi tư"),
            ("15/3/24", "ngày mười lăm tháng ba năm hai mươi tư"),
        ])

    def test_roman_numerals_titles_currency_codes_and_addresses(self):
        self.assert_read([
            ("thế kỷ XXI", "thế kỷ hai mươi mốt"),
            ("hạng thứ II", "hạng thứ hai"),
            ("Quý III/2024", "Quý ba năm hai nghìn không trăm hai mươi tư"),
            ("quý 4", ("quý bốn", "quý tư")),
            ("Chương IV", "Chương bốn"),
            ("Đại hội XIII", "Đại hội mười ba"),
            ("Ông PGS.TS. Nguyễn Văn An", "Ông phó giáo sư tiến sĩ Nguyễn Văn An"),
            ("bà GS.TS Lê Hoa", "bà giáo sư tiến sĩ Lê Hoa"),
            ("tại Tp.HCM", "tại thành phố Hồ Chí Minh"),
            ("Công ty TNHH MTV", "Công ty trách nhiệm hữu hạn một thành viên"),
            ("USD 100", "một trăm đô la"),
            ("10 tỷ VNĐ", "mười tỷ đồng"),
            ("tỷ giá USD 23.000 đồng", "tỷ giá USD hai mươi ba nghìn đồng"),
            ("thuê 1.250.000đ/tháng", ("thuê một triệu hai trăm năm mươi nghìn đồng một tháng",
                                       "thuê một triệu hai trăm năm mươi nghìn đồng trên tháng")),
            ("50.000đ/kg", "năm mươi nghìn đồng một ki lô gam"),
            ("78,5 triệu đồng/lượng", "bảy mươi tám phẩy năm triệu đồng một lượng"),
            ("trà sữa 15k/ly", "trà sữa mười lăm nghìn một ly"),
            ("xem www.example.vn.", "xem vê kép vê kép vê kép chấm example chấm vn."),
            ("https://vnexpress.net/tin-tuc", "vnexpress chấm net gạch chéo tin gạch ngang tuc"),
            ("gửi lien.he@example.vn", "gửi lien chấm he a còng example chấm vn"),
        ])

    def test_full_stops_and_capitals_of_abbreviations(self):
        self.assert_read([
            ("Sách, vở v.v. Hết.", "Sách, vở vân vân. Hết."),
            ("sách, vở v.v. và bút", "sách, vở vân vân và bút"),
            ("sách, vở v.v...", "sách, vở vân vân..."),
            ("UBND tỉnh họp.", "Ủy ban nhân dân tỉnh họp."),
            ("Xong. GS. An nói.", "Xong. Giáo sư An nói."),
            ("Ông là TS.", "Ông là tiến sĩ."),
            ("TP. HCM mưa", "Thành phố Hồ Chí Minh mưa"),
        ])

    def test_what_looks_like_a_form_without_being_one_is_kept(self):
        self.assert_read([
            ("và/hoặc", "và/hoặc"),
            ("ngày/tháng/năm sinh", "ngày/tháng/năm sinh"),
            ("Bước 1: 2 quả trứng", "Bước một: hai quả trứng"),
            ("ha ha, 5 ha", "ha ha, năm héc ta"),
            ("5 mèo", "năm mèo"),
            ("KS Mường Thanh", "KS Mường Thanh"),
        ])

    def test_a_digit_string_of_any_length_is_read_without_an_integer_conversion(self):
        # Far beyond Python's limit on converting digit strings to integers.
        grouped = "1" + ".000" * 1500
        self.assertEqual(normalizer.expand(grouped), " ".join(["một"] + ["không"] * 4500))
        self.assertEqual(normalizer.expand("9" * 5000), " ".join(["chín"] * 5000))


class ProsodyTest(unittest.TestCase):
    TEXT = "Tôi đi học, nhưng trời mưa. Về nhà thôi."

    def test_the_settings_place_the_markers(self):
        cases = [
            ({}, self.TEXT),
            ({"pause": 29}, self.TEXT),
            ({"pause": 30}, "Tôi đi học, | nhưng trời mưa. Về nhà thôi."),
            ({"pause": 60, "emotion": 50}, "Tôi đi học, | nhưng trời mưa. Về nhà thôi."),
            ({"pause": 90}, "Tôi đi học, | nhưng trời mưa... Về nhà thôi..."),
            ({"emotion": 75}, "Tôi đi học, nhưng trời mưa! Về nhà thôi!"),
            ({"emotion": 50, "emphasis": 50}, "Tôi đi học, nhưng trời mưa! Về nhà thôi!"),
            ({"emotion": 25}, "Tôi đi học, nhưng trời mưa... Về nhà thôi..."),
            ({"emotion": 100, "pause": 90}, "Tôi đi học, | nhưng trời mưa! Về nhà thôi!"),
        ]
        for settings, expected in cases:
            with self.subTest(settings=settings):
                self.assertEqual(normalizer.apply_prosody(self.TEXT, **settings), expected)

    def test_linking_words_get_a_pause_of_their_own_at_high_density(self):
        self.assertEqual(normalizer.apply_prosody("Trời mưa nhưng vẫn đi.", pause=60),
                         "Trời mưa | nhưng vẫn đi.")

    def test_markers_already_there_are_not_doubled(self):
        text = "Một, | hai... ba!"
        self.assertEqual(normalizer.apply_prosody(text, pause=90, emotion=80), text)


class EventsTest(unittest.TestCase):
    def test_each_chunk_is_scanned_then_the_whole_text_grows(self):
        text = "Câu một có 5 con. Câu hai 10%.\n\nĐoạn hai ngày 3/4."
        events = list(normalizer.normalize_events(text, pause=0))
        kinds = [e["event"] for e in events]
        self.assertEqual(kinds, ["scanning", "chunk_done", "scanning", "chunk_done", "done"])
        self.assertEqual(events[0]["chunk"], "Câu một có 5 con. Câu hai 10%.")
        self.assertEqual(events[1]["text"],
                         "Câu một có năm con. Câu hai mười phần trăm.\n\nĐoạn hai ngày 3/4.")
        self.assertEqual(events[2]["chunk"], "Đoạn hai ngày 3/4.")
        final = "Câu một có năm con. Câu hai mười phần trăm.\n\nĐoạn hai ngày ba tháng tư."
        self.assertEqual(events[3]["text"], final)
        self.assertEqual(events[4], {"event": "done", "normalized_text": final})

    def test_every_scanned_chunk_can_be_found_in_the_text_the_page_shows(self):
        text = ("Một câu dài có 1.000 chữ. " * 30).strip()
        shown = text
        for event in normalizer.normalize_events(text):
            if event["event"] == "scanning":
                self.assertIn(event["chunk"], shown)
                self.assertLessEqual(len(event["chunk"]), 240)
            elif event["event"] == "chunk_done":
                shown = event["text"]
        self.assertNotIn("1.000", shown)

    def test_a_chunk_never_ends_at_a_dot_that_does_not_end_the_sentence(self):
        # The filler brings the dot of each abbreviation to the chunk limit, so that a chunk
        # ending there would read it apart from the words it belongs to.
        filler = "Trời " * 46
        for words in ("ở TP. HCM có mưa.", "theo GS. An thì đúng.", "ở Q. 1 có mưa.",
                      "sách v.v. và bút."):
            text = "Một câu mở đầu. " + filler + words + " Câu cuối."
            with self.subTest(words=words):
                events = list(normalizer.normalize_events(text))
                scanned = [e["chunk"] for e in events if e["event"] == "scanning"]
                self.assertGreater(len(scanned), 1)
                # What the normalisation view shows is what synthesis reads.
                self.assertEqual(events[-1]["normalized_text"], normalizer.expand(text))

    def test_an_empty_text_is_done_at_once(self):
        self.assertEqual(list(normalizer.normalize_events("")),
                         [{"event": "done", "normalized_text": ""}])

    def test_a_request_without_text_or_with_bad_settings_gives_an_error_event(self):
        for body in ([], {}, {"text": 5}, {"text": "a", "pause": "30"}, {"text": "a", "emotion": 1.5},
                     {"text": "a", "emphasis": True}):
            with self.subTest(body=body):
                events = list(normalizer.normalize_request_events(body))
                self.assertEqual(len(events), 1)
                self.assertEqual(events[0]["event"], "error")
                self.assertTrue(events[0]["message"])


def sse_objects(body):
    """The JSON objects of a server-sent-event body."""
    blocks = body.decode("utf-8").split("\n\n")
    self_check = [b for b in blocks if b and not b.startswith("data: ")]
    assert not self_check, self_check
    return [json.loads(b[len("data: "):]) for b in blocks if b]


class NormalizeRouteTest(unittest.TestCase):
    def test_the_route_streams_the_events_and_needs_the_token(self):
        context = server.ServerContext(voices.VoiceCatalog([SERVER_DIR]))
        body = json.dumps({"text": "Ngày 15/3/2024 lúc 8h30, giá 1.250.000đ", "emotion": 50,
                           "emphasis": 0, "pause": None}).encode("utf-8")
        with running_server(context, "secret-token") as port:
            status, headers, reply = request(port, "POST", "/normalize", AUTH, body)
            refused, _, _ = request(port, "POST", "/normalize", {}, body)
            bad, _, _ = request(port, "POST", "/normalize", AUTH, b"{not json")
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/event-stream"))
        events = sse_objects(reply)
        self.assertEqual([e["event"] for e in events], ["scanning", "chunk_done", "done"])
        self.assertEqual(events[-1]["normalized_text"],
                         "Ngày mười lăm tháng ba năm hai nghìn không trăm hai mươi tư lúc tám giờ "
                         "ba mươi phút, giá một triệu hai trăm năm mươi nghìn đồng")
        self.assertEqual(refused, 401)
        self.assertEqual(bad, 400)

    def test_a_number_beyond_the_integer_limit_still_ends_the_stream_with_done(self):
        context = server.ServerContext(voices.VoiceCatalog([SERVER_DIR]))
        body = json.dumps({"text": "Số " + "1" + ".000" * 1500 + " hết."}).encode("utf-8")
        with running_server(context, "secret-token") as port:
            status, _, reply = request(port, "POST", "/normalize", AUTH, body)
        self.assertEqual(status, 200)
        events = sse_objects(reply)
        self.assertEqual([e["event"] for e in events], ["scanning", "chunk_done", "done"])
        self.assertTrue(events[-1]["normalized_text"].startswith("Số một không không"))


if __name__ == "__main__":
    unittest.main()
