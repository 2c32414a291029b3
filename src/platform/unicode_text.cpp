#include "platform/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace sorelvian {

std::string to_lower_unicode(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  std::string out;
  unicode.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

bool is_blank(std::string_view text) {
  return trim_unicode_space(text).empty();
}

std::size_t count_characters(std::string_view text) {
  // Every character has exactly one byte that is not a continuation byte.
  std::size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

std::optional<std::string> last_component(const std::filesystem::path& path) {
  // Separators repeat and "." stands for nothing, so both are passed over; ".." has no name.
  std::string_view text = path.native();
  std::string_view last;
  bool any = false;
  std::size_t position = 0;
  while (position <= text.size()) {
    std::size_t end = text.find('/', position);
    if (end == std::string_view::npos) end = text.size();
    std::string_view segment = text.substr(position, end - position);
    if (!segment.empty() && segment != ".") {
      last = segment;
      any = true;
    }
    position = end + 1;
  }
  if (!any || last == "..") return std::nullopt;
  return std::string(last);
}

}  // namespace sorelvian
