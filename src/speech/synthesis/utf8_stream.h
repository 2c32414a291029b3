#pragma once

#include <string>
#include <string_view>

namespace sorelvian {

// Turns body chunks into UTF-8 text. A character whose bytes are split between two chunks is
// carried over to the next one, so chunk boundaries never change the text; only bytes that
// are invalid in the whole stream become U+FFFD (one per maximal invalid sequence).
class Utf8StreamDecoder {
 public:
  std::string decode(std::string_view chunk);

 private:
  void start(unsigned char byte, std::string& out);

  // The bytes of a character begun but not yet complete.
  std::string pending_;
  int needed_ = 0;
  // The range the next byte of the pending character must lie in.
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
};

}  // namespace sorelvian
