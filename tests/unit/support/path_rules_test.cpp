/*
 * Runs tables of texts through each TextRule: path text, library folder, file name, audio format
 * and calendar date. Each text comes with the exact refusal expected, or nullptr when it must be
 * accepted. The refusal texts are the messages the rules return, compared word for word. The cases
 * centre on input that could point at another place on disk or disguise a name, such as an
 * embedded NUL, separators, dot names, the root folder and direction controls. is_plain_file_name
 * and has_bidi_control are also checked directly.
 */
#include "support/path_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace sorelvian {
namespace {

using namespace std::string_literals;

struct RuleCase {
  TextRule rule;
  std::string text;
  const char* refusal;  // null: accepted
};

constexpr const char* kNulInPath = "đường dẫn chứa ký tự NUL";
constexpr const char* kNulInName = "tên file chứa ký tự NUL";
constexpr const char* kNotOneName =
    "tên file chỉ được là một tên, không chứa \"/\" hay \"\\\" và không là \".\" hay \"..\"";
constexpr const char* kBidiInName =
    "tên file chứa ký tự điều khiển hướng chữ (như U+202E), khiến tên hiện ra sai";
constexpr const char* kNoFormat = "định dạng phải là wav, mp3, m4a, ogg hoặc flac";
constexpr const char* kNoLibraryText = "thư mục không được để trống";
constexpr const char* kRelativeLibrary = "thư mục phải là đường dẫn tuyệt đối";
constexpr const char* kRootLibrary = "thư mục không được là thư mục gốc \"/\"";
constexpr const char* kNoDate = "ngày phải có dạng YYYY-MM-DD và là một ngày có thật";

TEST(PathRules, RefuseWhatWouldLeadElsewhereOnDisk) {
  // Texts with an embedded NUL use the s suffix so the std::string keeps the bytes after the NUL.
  // The library folder is judged after its dot parts collapse, so "/x/.." and "/./.." count as the
  // root, while "~" is not expanded and so is relative. Empty text passes check_path_text and
  // check_file_name but not the folder or date checks. A date must be a real day written as
  // zero-padded YYYY-MM-DD: 2000-02-29 is a leap day, 1900-02-29 is not.
  const RuleCase cases[] = {
      {check_path_text, "/home/u/Tài liệu/a b.wav", nullptr},
      {check_path_text, "", nullptr},
      {check_path_text, "/tmp\0/x"s, kNulInPath},
      {check_path_text, "\0"s, kNulInPath},

      {check_library_folder, "/home/u/Tài liệu/Sorelvian", nullptr},
      {check_library_folder, "/home/u/", nullptr},
      {check_library_folder, "/x/..", kRootLibrary},
      {check_library_folder, "/", kRootLibrary},
      {check_library_folder, "//", kRootLibrary},
      {check_library_folder, "/./..", kRootLibrary},
      {check_library_folder, "", kNoLibraryText},
      {check_library_folder, "Documents", kRelativeLibrary},
      {check_library_folder, "./Documents", kRelativeLibrary},
      {check_library_folder, "~/Documents", kRelativeLibrary},
      {check_library_folder, "/home\0/u"s, kNulInPath},

      {check_file_name, "Bài 1.MP3", nullptr},
      {check_file_name, "", nullptr},
      {check_file_name, "   ", nullptr},
      {check_file_name, "...", nullptr},
      {check_file_name, "a\0.wav"s, kNulInName},
      {check_file_name, "a/b", kNotOneName},
      {check_file_name, "..\\x", kNotOneName},
      {check_file_name, "/etc/passwd", kNotOneName},
      {check_file_name, "C:\\x.wav", kNotOneName},
      {check_file_name, "../x", kNotOneName},
      {check_file_name, ".", kNotOneName},
      {check_file_name, "..", kNotOneName},
      {check_file_name, "\u202Egnp.wav", kBidiInName},
      {check_file_name, "tin\u2067 1", kBidiInName},
      {check_file_name, "\u200F", kBidiInName},
      {check_file_name, "שלום.wav", nullptr},

      {check_audio_format, "wav", nullptr},
      {check_audio_format, "MP3", nullptr},
      {check_audio_format, "M4a", nullptr},
      {check_audio_format, "ogg", nullptr},
      {check_audio_format, "FLAC", nullptr},
      {check_audio_format, "aac", kNoFormat},
      {check_audio_format, "", kNoFormat},
      {check_audio_format, "wav/../../x", kNoFormat},
      {check_audio_format, "wav\0"s, kNoFormat},
      {check_audio_format, " wav", kNoFormat},

      {check_calendar_date, "2025-03-08", nullptr},
      {check_calendar_date, "2024-02-29", nullptr},
      {check_calendar_date, "2000-02-29", nullptr},
      {check_calendar_date, "2025-12-31", nullptr},
      {check_calendar_date, "2025-02-29", kNoDate},
      {check_calendar_date, "1900-02-29", kNoDate},
      {check_calendar_date, "2025-04-31", kNoDate},
      {check_calendar_date, "2025-13-01", kNoDate},
      {check_calendar_date, "2025-00-10", kNoDate},
      {check_calendar_date, "2025-01-00", kNoDate},
      {check_calendar_date, "2025-3-8", kNoDate},
      {check_calendar_date, "2025/03/08", kNoDate},
      {check_calendar_date, "2025-03-08x", kNoDate},
      {check_calendar_date, "+025-03-08", kNoDate},
      {check_calendar_date, "../../../../x", kNoDate},
      {check_calendar_date, "/tmp/x", kNoDate},
      {check_calendar_date, "2025-03-0\0"s, kNoDate},
      {check_calendar_date, "", kNoDate},
  };
  // A rule's result is falsy and carries the refusal text, or is truthy when the text is accepted.
  // The text is streamed so a failing case names itself.
  for (const auto& c : cases) {
    auto checked = c.rule(c.text);
    if (c.refusal) {
      ASSERT_FALSE(checked) << c.text;
      EXPECT_EQ(checked.error(), c.refusal) << c.text;
    } else {
      EXPECT_TRUE(checked) << c.text << ": " << checked.error();
    }
  }
}

TEST(PathRules, APlainFileNameIsOneNonEmptyName) {
  // Stricter than check_file_name about empty text: "" is not a plain name here, although
  // check_file_name accepts it.
  EXPECT_TRUE(is_plain_file_name("python.zip"));
  for (std::string name : {""s, "."s, ".."s, "a/b"s, "a\\b"s, "a\0b"s})
    EXPECT_FALSE(is_plain_file_name(name)) << name;
}

TEST(PathRules, FindTheDirectionControlsAndNothingBesideThem) {
  // True cases cover the embeddings and overrides U+202A to U+202E, the isolates U+2066 to U+2069,
  // the marks U+200E and U+200F, and U+061C.
  const std::pair<std::string, bool> cases[] = {
      {"\u202Egnp.wav.wav", true},
      {"a\u202Ab", true},
      {"a\u202Bb", true},
      {"a\u202Cb", true},
      {"a\u202Db", true},
      {"a\u2066b", true},
      {"a\u2067b", true},
      {"a\u2068b", true},
      {"tail\u2069", true},
      {"\u200Ea", true},
      {"a\u200F", true},
      {"a\u061Cb", true},
      // Their neighbours in the code charts, and text that only looks like their start.
      {"a\u200Db", false},
      {"a\u2029b", false},
      {"a\u202Fb", false},
      {"a\u2065b", false},
      {"a\u206Ab", false},
      {"a\u061Bb", false},
      {"Bài 1 שלום عربي.wav", false},
      {"\xE2\x80", false},
      {"\xE2\x80\xAE"s.substr(0, 2) + "x", false},
      {"", false},
  };
  // Only complete UTF-8 encodings count: a lone "\xE2\x80", or the first two bytes of U+202E
  // followed by "x", is not matched.
  for (const auto& [text, found] : cases) EXPECT_EQ(has_bidi_control(text), found) << text;
}

}  // namespace
}  // namespace sorelvian
