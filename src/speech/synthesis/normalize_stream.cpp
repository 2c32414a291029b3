/*
 * Splits a server-sent event stream into blocks ended by a blank line and acts on each block's
 * JSON. feed appends decoded chunks, passes each complete block to handle_block and keeps the
 * unfinished tail.
 */
#include "speech/synthesis/normalize_stream.h"

#include "support/json_reading.h"
#include "support/plain_text.h"

namespace sorelvian {

NormalizeStreamReader::NormalizeStreamReader(std::string request_text, Handlers handlers)
    : handlers_(std::move(handlers)), result_text_(std::move(request_text)) {}

void NormalizeStreamReader::feed(std::string_view chunk) {
  // A "\n\n" can only be new where the last search left off, one character back.
  std::size_t from = buffer_.empty() ? 0 : buffer_.size() - 1;
  buffer_ += decoder_.decode(chunk);
  std::string_view rest = buffer_;
  std::size_t consumed = 0;
  for (auto end = rest.find("\n\n", from); end != std::string_view::npos; end = rest.find("\n\n")) {
    handle_block(trim_unicode_space(rest.substr(0, end)));
    consumed += end + 2;
    rest.remove_prefix(end + 2);
  }
  // Only complete blocks are dropped: "data: {..}\n\ndata: {" leaves "data: {" for the next chunk.
  buffer_.erase(0, consumed);
}

void NormalizeStreamReader::handle_block(std::string_view block) {
  // Only a "data: " line holding a JSON object with a string "event" counts; anything else, and
  // any event not named below, is ignored.
  if (!block.starts_with("data: ")) return;
  auto read = read_json_text(block.substr(6));
  if (!read || !read->is_object()) return;
  const nlohmann::json& value = *read;
  auto event = value.find("event");
  if (event == value.end() || !event->is_string()) return;
  const auto& name = event->get_ref<const std::string&>();
  if (name == "done") {
    handlers_.forward(value);
    if (auto text = value.find("normalized_text"); text != value.end() && text->is_string())
      result_text_ = text->get<std::string>();
  } else if (name == "error") {
    handlers_.forward(value);
    auto message = value.find("message");
    handlers_.log_line("[tts_normalize] Server error: " +
                       (message != value.end() && message->is_string() ? message->get<std::string>()
                                                                       : std::string("unknown")));
  } else if (name == "scanning" || name == "chunk_done") {
    handlers_.forward(value);
  }
}

}  // namespace sorelvian
