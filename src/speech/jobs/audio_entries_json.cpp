#include "speech/jobs/audio_entries_json.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <span>
#include <string_view>

#include "platform/os_text.h"
#include "support/json_text.h"
#include "support/parallel_work.h"

namespace sorelvian {
namespace {

// Rows a thread writes at the least, so that a short list is written on the calling thread.
constexpr std::size_t kRowsPerPart = 256;

// The entries as members of a JSON array, each after a comma.
std::string entries_json(std::span<const AudioEntry> entries) {
  std::string out;
  // About what a row of a job folder takes, so that the text grows in few steps.
  out.reserve(entries.size() * 400);
  auto text = [&](std::string_view key, std::string_view value) {
    out += key;
    // Every text of an entry is UTF-8 already (paths and names are made so, the files' texts
    // are read only when they are); anything else would not reach the page intact.
    const bool ascii = std::all_of(value.begin(), value.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || is_valid_utf8(value)) {
      append_json_ascii_literal(out, value);
    } else {
      append_json_ascii_literal(out, lossy_utf8(value));
    }
  };
  auto number = [&](std::string_view key, auto value) {
    char digits[24];
    out += key;
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  };
  auto optional_text = [&](std::string_view key, const std::optional<std::string>& value) {
    if (value) {
      text(key, *value);
    } else {
      out += key;
      out += "null";
    }
  };
  for (const auto& entry : entries) {
    text(",{\"id\":", entry.id);
    text(",\"name\":", entry.name);
    text(",\"text\":", entry.text);
    text(",\"speaker\":", entry.speaker);
    text(",\"format\":", entry.format);
    number(",\"size\":", entry.size);
    number(",\"duration\":", entry.duration);
    number(",\"createdAt\":", entry.created_at);
    text(",\"filePath\":", entry.file_path);
    optional_text(",\"status\":", entry.status);
    if (entry.process) {
      number(",\"process\":", *entry.process);
    } else {
      out += ",\"process\":null";
    }
    optional_text(",\"statusLog\":", entry.status_log);
    out += '}';
  }
  return out;
}

}  // namespace

std::string audio_entries_json(const std::vector<AudioEntry>& entries) {
  // Four megabytes for 10,000 rows: written in parts on a few threads, then joined.
  const std::size_t parts =
      std::clamp<std::size_t>(entries.size() / kRowsPerPart, 1, file_work_threads());
  const std::size_t per_part = (entries.size() + parts - 1) / parts;
  std::vector<std::string> written(parts);
  run_in_parallel(parts, parts, [&](std::size_t part) {
    const std::size_t begin = std::min(entries.size(), part * per_part);
    const std::size_t end = std::min(entries.size(), begin + per_part);
    written[part] = entries_json(std::span(entries).subspan(begin, end - begin));
  });
  std::size_t size = 2;
  for (const auto& text : written) size += text.size();
  std::string out;
  out.reserve(size);
  out += '[';
  // Each part's members begin with a comma; the first of all does not.
  for (const auto& text : written) out.append(text, out.size() == 1 && !text.empty() ? 1 : 0);
  out += ']';
  return out;
}

}  // namespace sorelvian
