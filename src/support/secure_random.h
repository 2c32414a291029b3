#pragma once

// Unpredictable texts from the kernel's random source: the asset server's per-run secret and
// the page's per-load style nonce.

#include <cstddef>
#include <string>

namespace sorelvian {

// count random bytes written as lower-case hexadecimal digits.
std::string random_hex(std::size_t count);

// count random bytes in standard base64.
std::string random_base64(std::size_t count);

}  // namespace sorelvian
