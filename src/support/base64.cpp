/*
 * Encodes bytes as standard base64 with "=" padding, and decodes such text back strictly. Decoding
 * accepts exactly one text per byte string: the length must be a multiple of four, padding may
 * appear only where allowed, and unused bits must be zero.
 */
#include "support/base64.h"

#include <cstdint>

namespace sorelvian {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives the 6-bit value of an alphabet character; any other character, "=" included, gives -1.
int digit_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Packs up to three bytes into 24 bits, with missing bytes as zero, and writes them as four
    // 6-bit digits. For example, "M" gives 0x4D0000, which becomes "TQ==".
    std::uint32_t group = std::uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= std::uint8_t(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= std::uint8_t(bytes[i + 2]);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return text;
}

std::optional<std::string> base64_decode(std::string_view text) {
  // Empty text decodes to no bytes.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int padding = 0;
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      // Padding only closes the last group, and only in its last one or two places.
      if (c == '=' && last && j >= 2 && (j == 3 || text[i + 3] == '=')) {
        ++padding;
        group <<= 6;
        continue;
      }
      int value = digit_value(c);
      if (value < 0 || padding > 0) return std::nullopt;
      group = (group << 6) | std::uint32_t(value);
    }
    // Bits beyond the last byte must be zero, so each byte string has one text.
    if ((padding == 1 && (group & 0xff)) || (padding == 2 && (group & 0xffff))) return std::nullopt;
    bytes += char(group >> 16);
    // One "=" leaves two bytes of the group; two leave one.
    if (padding < 2) bytes += char((group >> 8) & 0xff);
    if (padding < 1) bytes += char(group & 0xff);
  }
  return bytes;
}

}  // namespace sorelvian
