#pragma once

// The reader of the speech server's normalisation stream.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "speech/synthesis/utf8_stream.h"

namespace sorelvian {

// The normalisation stream's reader, simpler than the synthesis one: blocks end at "\n\n"
// only, a block is trimmed and must start with "data: ", bad JSON is skipped silently, only
// the four progress events are forwarded, and nothing stops the reading.
class NormalizeStreamReader {
 public:
  struct Handlers {
    std::function<void(const nlohmann::json&)> forward;
    // A console line, without its line break.
    std::function<void(const std::string&)> log_line;
  };

  // The result starts as the request's text.
  NormalizeStreamReader(std::string request_text, Handlers handlers);

  void feed(std::string_view chunk);
  const std::string& result_text() const { return result_text_; }

 private:
  void handle_block(std::string_view block);

  Handlers handlers_;
  Utf8StreamDecoder decoder_;
  std::string buffer_;
  std::string result_text_;
};

}  // namespace sorelvian
