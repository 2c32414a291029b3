#include "platform/os_text.h"

#include <cstdint>

namespace sorelvian {
namespace {

struct Sequence {
  std::size_t length;  // bytes taken: the whole sequence, or the ill-formed part of it
  bool valid;
};

// The UTF-8 sequence at the start of bytes. The bounds of the second byte exclude overlong
// forms and surrogates. An ill-formed sequence spans its lead byte and the bytes that could
// still have continued it, which is what one U+FFFD replaces.
Sequence next_sequence(std::string_view bytes) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  std::uint8_t lead = byte(0);
  if (lead < 0x80) return {1, true};
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    std::uint8_t lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
    if (i >= bytes.size() || byte(i) < lo || byte(i) > hi) return {i, false};
  }
  return {length, true};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    auto sequence = next_sequence(bytes);
    if (!sequence.valid) return false;
    bytes.remove_prefix(sequence.length);
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    auto sequence = next_sequence(bytes);
    text.append(sequence.valid ? bytes.substr(0, sequence.length) : "\xEF\xBF\xBD");
    bytes.remove_prefix(sequence.length);
  }
  return text;
}

std::string path_to_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

}  // namespace sorelvian
