/*
 * Builds a 52-byte input (16 bytes of time, 4 of process id, 32 of salt) and returns its SHA-256
 * hex digest.
 */
#include "lib/server_token.h"

#include "support/sha256.h"

namespace sorelvian {
namespace {

// Fixed for this program; it only makes the token's input our own.
constexpr unsigned char kSalt[32] = {
    0x5a, 0x17, 0xc3, 0x9e, 0x41, 0x08, 0xd2, 0x6b, 0x93, 0xf0, 0x2c, 0x77, 0xae, 0x15, 0x64, 0xb8,
    0x0d, 0xe9, 0x3a, 0x52, 0xc6, 0x8f, 0x21, 0x7d, 0xb4, 0x49, 0xfa, 0x13, 0x6e, 0xd0, 0x85, 0x2f};

template <class Int>
void append_little_endian(std::string& out, Int value, int bytes) {
  // Byte i takes bits 8i to 8i+7, so the lowest byte comes first: the value 0x0102 in 2 bytes
  // gives 0x02, then 0x01.
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

std::string compute_server_token(std::chrono::system_clock::time_point now, std::uint32_t pid) {
  auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  // A clock before 1970 gives negative nanoseconds, which become 0 here instead of wrapping in the
  // unsigned cast.
  unsigned __int128 nanos =
      since_epoch.count() < 0 ? 0 : static_cast<unsigned __int128>(since_epoch.count());
  std::string input;
  append_little_endian(input, nanos, 16);
  append_little_endian(input, pid, 4);
  input.append(reinterpret_cast<const char*>(kSalt), sizeof kSalt);
  return sha256_hex(input);
}

}  // namespace sorelvian
