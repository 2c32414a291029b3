#include "speech/synthesis/synthesis_stream.h"

#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "support/json_reading.h"

namespace sorelvian {
namespace {

// The separators of a buffer, found in one pass over its line breaks: where each "\n\n" and
// each "\r\n\r\n" starts, in ascending order.
struct Separators {
  std::vector<std::size_t> lf;
  std::vector<std::size_t> crlf;
};

// `searched` is how much of the buffer an earlier pass has already found free of both: a
// separator can start no earlier than its last one ("\n") or three ("\r\n\r") characters.
Separators find_separators(std::string_view buffer, std::size_t searched) {
  Separators found;
  const std::size_t size = buffer.size();
  std::size_t at = searched >= 2 ? searched - 2 : 0;
  while (at < size) {
    const void* hit = std::memchr(buffer.data() + at, '\n', size - at);
    if (!hit) break;
    const std::size_t i = static_cast<const char*>(hit) - buffer.data();
    if (i + 1 < size && buffer[i + 1] == '\n') found.lf.push_back(i);
    if (i >= 1 && i + 2 < size && buffer[i - 1] == '\r' && buffer[i + 1] == '\r' &&
        buffer[i + 2] == '\n')
      found.crlf.push_back(i - 1);
    at = i + 1;
  }
  return found;
}

// The first separator at or after `from` in one of the ascending lists; `next` moves past the
// ones before it and never back, so the blocks of a buffer cost one walk over each list.
std::optional<std::size_t> first_from(const std::vector<std::size_t>& positions, std::size_t& next,
                                      std::size_t from) {
  while (next < positions.size() && positions[next] < from) ++next;
  if (next == positions.size()) return std::nullopt;
  return positions[next];
}

// The rest of the next line of the block that starts with "data: " or "data:"; other lines
// (event names, identifiers, comments) are skipped. A "\r" before a line break goes with it.
std::optional<std::string_view> next_sse_data_line(std::string_view& lines) {
  while (!lines.empty()) {
    auto end = lines.find('\n');
    std::string_view line = lines.substr(0, end);
    if (end == std::string_view::npos) {
      lines = {};
    } else {
      lines.remove_prefix(end + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    if (line.starts_with("data: ")) return line.substr(6);
    if (line.starts_with("data:")) return line.substr(5);
  }
  return std::nullopt;
}

const std::string* text_member(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

std::string text_member_or(const nlohmann::json& object, const char* key, std::string fallback) {
  const std::string* text = text_member(object, key);
  return text ? *text : std::move(fallback);
}

// A JSON integer within the 64-bit signed range, cut to its low 32 bits; else 0.
std::int32_t percent_of(const nlohmann::json& object) {
  auto found = object.find("percent");
  if (found == object.end() || !found->is_number_integer()) return 0;
  if (found->is_number_unsigned() &&
      found->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
    return 0;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(found->get<std::int64_t>()));
}

// The folder `levels` steps above the path, when every step has a parent.
std::optional<std::filesystem::path> ancestor(std::filesystem::path path, int levels) {
  for (int i = 0; i < levels; ++i) {
    auto parent = path.parent_path();
    if (parent.empty() || parent == path) return std::nullopt;
    path = std::move(parent);
  }
  return path;
}

}  // namespace

SynthesisStreamReader::SynthesisStreamReader(std::optional<std::filesystem::path> job_folder,
                                             Handlers handlers)
    : handlers_(std::move(handlers)), job_folder_(std::move(job_folder)) {}

bool SynthesisStreamReader::feed(std::string_view chunk) {
  if (stopped_) return false;
  const std::size_t searched = buffer_.size();
  buffer_ += decoder_.decode(chunk);
  const std::string_view buffer = buffer_;
  const Separators separators = find_separators(buffer, searched);
  std::size_t consumed = 0, next_lf = 0, next_crlf = 0;
  while (!stopped_) {
    // The first "\n\n" anywhere in the rest wins over an earlier "\r\n\r\n".
    std::size_t length = 2;
    auto end = first_from(separators.lf, next_lf, consumed);
    if (!end) {
      end = first_from(separators.crlf, next_crlf, consumed);
      length = 4;
    }
    if (!end) break;
    handle_block(buffer.substr(consumed, *end - consumed));
    consumed = *end + length;
  }
  buffer_.erase(0, consumed);
  return !stopped_;
}

void SynthesisStreamReader::handle_block(std::string_view block) {
  std::string data;
  bool first = true;
  while (auto part = next_sse_data_line(block)) {
    if (!first) data += '\n';
    data += *part;
    first = false;
  }
  if (data.empty()) return;
  auto value = read_json_text(data);
  if (!value) {
    handlers_.log_line("[sse] bad JSON (" + value.error() + "): " + data);
    return;
  }
  handle_event(*value);
}

void SynthesisStreamReader::handle_event(const nlohmann::json& value) {
  const std::string* event = value.is_object() ? text_member(value, "event") : nullptr;
  if (event && *event == "progress") {
    if (job_folder_)
      handlers_.record_status(
          {*job_folder_, "generating", text_member_or(value, "message", ""), percent_of(value)});
  } else if (event && *event == "segment") {
    learn_job_folder(value, 2);
  } else if (event && *event == "paragraph") {
    learn_job_folder(value, 1);
  } else if (event && *event == "done") {
    const std::string* merged = text_member(value, "merged_path");
    merged_path_ = merged ? std::optional<std::string>(*merged) : std::nullopt;
    stopped_ = true;
  } else if (event && *event == "error") {
    error_message_ = text_member_or(value, "message", "Server synthesis error");
    if (job_folder_) handlers_.record_status({*job_folder_, "failed", *error_message_, 0});
    stopped_ = true;
  }
  handlers_.forward(value);
}

// A segment file lies in a sub-folder of the job folder, a paragraph file directly in it.
void SynthesisStreamReader::learn_job_folder(const nlohmann::json& value, int levels_up) {
  if (job_folder_) return;
  const std::string* path = text_member(value, "path");
  if (!path) return;
  auto folder = ancestor(*path, levels_up);
  if (!folder) return;
  job_folder_ = std::move(*folder);
  handlers_.record_status({*job_folder_, "generating", text_member_or(value, "message", ""), 0});
}

}  // namespace sorelvian
