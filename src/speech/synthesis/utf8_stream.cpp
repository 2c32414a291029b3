#include "speech/synthesis/utf8_stream.h"

namespace sorelvian {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string Utf8StreamDecoder::decode(std::string_view chunk) {
  std::string out;
  out.reserve(pending_.size() + chunk.size());
  for (std::size_t at = 0; at < chunk.size(); ++at) {
    // Between characters, a run of ASCII goes over as it is.
    if (needed_ == 0) {
      std::size_t end = at;
      while (end < chunk.size() && static_cast<unsigned char>(chunk[end]) < 0x80) ++end;
      out.append(chunk.substr(at, end - at));
      if (end == chunk.size()) break;
      at = end;
    }
    const char c = chunk[at];
    auto byte = static_cast<unsigned char>(c);
    if (needed_ > 0) {
      if (byte >= low_ && byte <= high_) {
        pending_ += c;
        low_ = 0x80;
        high_ = 0xBF;
        if (--needed_ == 0) {
          out += pending_;
          pending_.clear();
        }
        continue;
      }
      // The character broke off: the bytes it had so far are one invalid sequence, and this
      // byte starts afresh.
      out += kReplacement;
      pending_.clear();
      needed_ = 0;
    }
    start(byte, out);
  }
  return out;
}

void Utf8StreamDecoder::start(unsigned char byte, std::string& out) {
  if (byte < 0x80) {
    out += static_cast<char>(byte);
    return;
  }
  low_ = 0x80;
  high_ = 0xBF;
  if (byte >= 0xC2 && byte <= 0xDF) {
    needed_ = 1;
  } else if (byte == 0xE0) {
    needed_ = 2;
    low_ = 0xA0;  // no overlong forms
  } else if ((byte >= 0xE1 && byte <= 0xEC) || byte == 0xEE || byte == 0xEF) {
    needed_ = 2;
  } else if (byte == 0xED) {
    needed_ = 2;
    high_ = 0x9F;  // no surrogates
  } else if (byte == 0xF0) {
    needed_ = 3;
    low_ = 0x90;
  } else if (byte >= 0xF1 && byte <= 0xF3) {
    needed_ = 3;
  } else if (byte == 0xF4) {
    needed_ = 3;
    high_ = 0x8F;  // nothing above U+10FFFF
  } else {
    out += kReplacement;
    return;
  }
  pending_.assign(1, static_cast<char>(byte));
}

}  // namespace sorelvian
