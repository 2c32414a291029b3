#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace sorelvian {

// SHA-256 over the nanoseconds since 1970 (16 bytes, little-endian; 0 for an earlier
// clock), the process id (4 bytes, little-endian) and a fixed 32-byte salt, as 64 lower-case
// hexadecimal digits.
std::string compute_server_token(std::chrono::system_clock::time_point now, std::uint32_t pid);

}  // namespace sorelvian
