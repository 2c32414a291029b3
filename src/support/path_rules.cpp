#include "support/path_rules.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "support/plain_text.h"

namespace sorelvian {
namespace {

bool has_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// The value of the digits at [start, start + count), or -1 when one of them is no digit.
int digits_at(std::string_view text, std::size_t start, std::size_t count) {
  int value = 0;
  for (char c : text.substr(start, count)) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

Result<void> check_path_text(std::string_view text) {
  if (has_nul(text)) return fail("đường dẫn chứa ký tự NUL");
  return {};
}

Result<void> check_library_folder(std::string_view text) {
  if (auto usable = check_path_text(text); !usable) return usable;
  if (text.empty()) return fail("thư mục không được để trống");
  if (text.front() != '/') return fail("thư mục phải là đường dẫn tuyệt đối");
  // "/", "//", "/./.." all name the root.
  if (std::filesystem::path(text).lexically_normal() == "/")
    return fail("thư mục không được là thư mục gốc \"/\"");
  return {};
}

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && !has_nul(name) &&
         name.find_first_of("/\\") == std::string_view::npos;
}

Result<void> check_file_name(std::string_view text) {
  if (has_nul(text)) return fail("tên file chứa ký tự NUL");
  if (!text.empty() && !is_plain_file_name(text))
    return fail(
        "tên file chỉ được là một tên, không chứa \"/\" hay \"\\\" và không là \".\" "
        "hay \"..\"");
  if (has_bidi_control(text))
    return fail("tên file chứa ký tự điều khiển hướng chữ (như U+202E), khiến tên hiện ra sai");
  return {};
}

bool has_bidi_control(std::string_view text) {
  // In UTF-8 a lead byte is never a continuation byte, so matching the encoded forms is exact
  // even in text that is not valid UTF-8.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (lead == 0xD8 && second == 0x9C) return true;  // U+061C
    if (lead != 0xE2 || i + 2 >= text.size()) continue;
    const auto third = static_cast<unsigned char>(text[i + 2]);
    if (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE)))
      return true;  // U+200E, U+200F, U+202A-U+202E
    if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return true;  // U+2066-U+2069
  }
  return false;
}

std::optional<std::string_view> audio_format_named(std::string_view text) {
  // Only ASCII letters can lower-case into these names, so the plain comparison is the
  // Unicode one.
  auto found =
      std::find_if(kAudioFormats.begin(), kAudioFormats.end(),
                   [&](std::string_view format) { return equals_ignoring_case(text, format); });
  if (found == kAudioFormats.end()) return std::nullopt;
  return *found;
}

Result<void> check_audio_format(std::string_view text) {
  if (!audio_format_named(text)) return fail("định dạng phải là wav, mp3, m4a, ogg hoặc flac");
  return {};
}

Result<void> check_calendar_date(std::string_view text) {
  const bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-';
  const int year = shaped ? digits_at(text, 0, 4) : -1;
  const int month = shaped ? digits_at(text, 5, 2) : -1;
  const int day = shaped ? digits_at(text, 8, 2) : -1;
  if (year < 0 || month < 0 || day < 0 ||
      !std::chrono::year_month_day(std::chrono::year(year),
                                   std::chrono::month(static_cast<unsigned>(month)),
                                   std::chrono::day(static_cast<unsigned>(day)))
           .ok())
    return fail("ngày phải có dạng YYYY-MM-DD và là một ngày có thật");
  return {};
}

}  // namespace sorelvian
