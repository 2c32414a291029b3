/*
 * Turns bytes from the kernel's getrandom(2) into text: random_bytes fills a buffer, and
 * random_hex and random_base64 each draw fresh bytes from it and encode them.
 */
#include "support/secure_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "support/base64.h"

namespace sorelvian {
namespace {

// Loops because getrandom may fill fewer bytes than asked, or be interrupted by a signal before
// filling any (EINTR, retried); a count of zero returns an empty vector without a call.
std::vector<std::uint8_t> random_bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::size_t filled = 0;
  while (filled < count) {
    ssize_t got = ::getrandom(bytes.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Without the kernel's random source no secret can be made; nothing may go on without.
      throw std::runtime_error("no random source available");
    }
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

}  // namespace

std::string random_hex(std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : random_bytes(count)) {
    // High half first, so byte 0xa7 gives "a7" and the text is twice count long.
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xf];
  }
  return text;
}

std::string random_base64(std::size_t count) {
  auto bytes = random_bytes(count);
  return base64_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace sorelvian
