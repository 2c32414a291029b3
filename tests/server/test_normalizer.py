"""The rule-based Vietnamese normaliser: numbers and the forms built on them, abbreviations,
the prosody markers, the chunk-by-chunk events, and /normalize over real HTTP."""

import json
import unittest

from server_support import SERVER_DIR, request, running_server

import normalizer
import server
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
                self.assertEqual(normalizer.number_words(value), words)

    def test_written_numbers_follow_the_vietnamese_separators(self):
        cases = {
            "1.250.000": "một triệu hai trăm năm mươi nghìn",
            "3,5": "ba phẩy năm",
            "3,05": "ba phẩy không năm",
            "2.5": "hai chấm năm",
            "0912345678": "không chín một hai ba bốn năm sáu bảy tám",
            "1234567890123456": "một hai ba bốn năm sáu bảy tám chín không một hai ba bốn năm sáu",
        }
        for text, words in cases.items():
            with self.subTest(text=text):
                self.assertEqual(normalizer.read_number(text), words)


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
            ("UBND TP.HCM và GS. An", "ủy ban nhân dân thành phố Hồ Chí Minh và giáo sư An"),
            ("Q.1, P. 5", "quận một, phường năm"),
            ("sách, vở v.v.", "sách, vở vân vân"),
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
            ("32/12", "ba mươi hai/mười hai"),
            ("lúc 25:00", "lúc hai mươi lăm:không không"),
        ]
        for text, words in cases:
            with self.subTest(text=text):
                self.assertEqual(normalizer.expand(text), words)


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


if __name__ == "__main__":
    unittest.main()
