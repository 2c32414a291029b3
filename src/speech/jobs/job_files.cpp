#include "speech/jobs/job_files.h"

#include <fcntl.h>

#include <chrono>
#include <limits>

#include "platform/unicode_text.h"
#include "support/json_reading.h"
#include "support/json_text.h"
#include "support/path_rules.h"
#include "support/small_file.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// --- layout ---

void append_string(std::string& out, std::string_view raw) {
  out += json_string_literal(lossy_utf8(raw));
}

void append_value(std::string& out, const json& value, std::size_t depth) {
  using Type = json::value_t;
  const std::string indent(2 * (depth + 1), ' ');
  const std::string closing_indent(2 * depth, ' ');
  switch (value.type()) {
    case Type::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ",\n";
        first = false;
        out += indent;
        append_string(out, key);
        out += ": ";
        append_value(out, item, depth + 1);
      }
      out += "\n" + closing_indent + "}";
      return;
    }
    case Type::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ",\n";
        first = false;
        out += indent;
        append_value(out, item, depth + 1);
      }
      out += "\n" + closing_indent + "]";
      return;
    }
    case Type::string:
      append_string(out, value.get_ref<const std::string&>());
      return;
    case Type::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Type::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case Type::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case Type::number_float:
      out += shortest_float_text(value.get<double>());
      return;
    case Type::null:
    case Type::binary:
    case Type::discarded:
      out += "null";
      return;
  }
}

// --- reading ---

// Far above any job's files, text included; what is larger was not written by a job.
constexpr std::size_t kMaxJobFileBytes = 8 * 1024 * 1024;

// path relative to the open folder (AT_FDCWD: the working folder).
std::optional<std::string> read_job_bytes(int folder, const fs::path& path) {
  auto bytes = read_small_file_at(folder, path, kMaxJobFileBytes);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

std::optional<std::string> string_at(const json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// A string that also passes the rule its use on disk asks for.
std::optional<std::string> string_at(const json& object, const char* key, TextRule rule) {
  auto text = string_at(object, key);
  if (!text || !rule(*text)) return std::nullopt;
  return text;
}

std::optional<double> number_at(const json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

// An integer written without fraction or exponent within the 64-bit signed range, narrowed
// to its low 32 bits.
std::optional<std::int32_t> integer_at(const json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  std::int64_t value;
  if (found->is_number_integer() && !found->is_number_unsigned()) {
    value = found->get<std::int64_t>();
  } else if (found->is_number_unsigned()) {
    auto unsigned_value = found->get<std::uint64_t>();
    if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    value = static_cast<std::int64_t>(unsigned_value);
  } else {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// A job file's JSON text: UTF-8 without a byte order mark, as a job writes it; none otherwise.
std::optional<std::string> job_json_text_in(int folder, const fs::path& path) {
  auto bytes = read_job_bytes(folder, path);
  if (!bytes || bytes->starts_with("\xEF\xBB\xBF") || !is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

std::optional<json> job_json_in(int folder, const fs::path& path) {
  auto bytes = job_json_text_in(folder, path);
  if (!bytes) return std::nullopt;
  auto parsed = read_json_text(*bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(parsed).value();
}

// The values that the library takes from a job file: those of a few keys of its object,
// strings and integers (an integer as integer_at() takes it). The file is checked as the
// other readers check it, as strict JSON to the same depth, but nothing else of it is built:
// the library reads two such files in every job folder.
class TopLevelValues : public JsonEventTypes {
 public:
  struct Value {
    std::optional<std::string> text;
    std::optional<std::int32_t> integer;
  };

  explicit TopLevelValues(std::initializer_list<std::string_view> keys) {
    for (auto key : keys) values_.push_back({key, {}});
  }

  // The value of key, or none; all are none when the text was refused or holds no object.
  Value take(std::string_view key) {
    for (auto& [name, value] : values_)
      if (name == key && is_object_) return std::move(value);
    return {};
  }

  bool parse(std::string_view text) {
    return json::sax_parse(text, this, json::input_format_t::json, /*strict=*/true,
                           /*ignore_comments=*/false) &&
           is_object_;
  }

  bool null() { return scalar({}); }
  bool boolean(bool) { return scalar({}); }
  // A number beyond the 64-bit signed range counts as absent, as does any fraction.
  bool number_integer(number_integer_t value) { return scalar({.integer = narrowed(value)}); }
  bool number_unsigned(number_unsigned_t value) {
    if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
      return scalar({});
    return scalar({.integer = narrowed(static_cast<std::int64_t>(value))});
  }
  bool number_float(number_float_t, const string_t&) { return scalar({}); }
  bool string(string_t& value) { return scalar({.text = std::move(value)}); }
  bool binary(binary_t&) { return scalar({}); }

  bool start_object(std::size_t) {
    if (depth_ == 0) is_object_ = true;
    return open();
  }
  bool key(string_t& name) {
    // Of a key given twice the last counts, whatever its type.
    if (depth_ == 1) {
      current_ = nullptr;
      for (auto& [wanted, value] : values_)
        if (wanted == name) {
          value = {};
          current_ = &value;
        }
    }
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  static std::int32_t narrowed(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  }
  bool scalar(Value value) {
    if (depth_ == 1 && current_) *current_ = std::move(value);
    return true;
  }
  bool open() {
    // Deeper than read_json_text() builds: the whole file is refused, as there.
    if (depth_ == kMaxJsonDepth) return false;
    // A key's value that is an object or array is no string or integer.
    if (depth_ == 1 && current_) *current_ = {};
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    if (depth_ == 1) current_ = nullptr;
    return true;
  }

  std::vector<std::pair<std::string_view, Value>> values_;
  Value* current_ = nullptr;
  std::size_t depth_ = 0;
  bool is_object_ = false;
};

// The values of a job file at path below the open folder; none when the file is unusable.
TopLevelValues top_level_values_in(int folder, const fs::path& path,
                                   std::initializer_list<std::string_view> keys) {
  TopLevelValues values(keys);
  auto bytes = job_json_text_in(folder, path);
  if (!bytes || !values.parse(*bytes)) return TopLevelValues({});
  return values;
}

JobState job_state_in(int folder, const fs::path& path) {
  auto config = top_level_values_in(folder, path,
                                    {"status", "status_log", "file_name", "speaker", "process"});
  return JobState{
      .status = config.take("status").text,
      .status_log = config.take("status_log").text,
      .file_name = config.take("file_name").text,
      .speaker = config.take("speaker").text,
      .process = config.take("process").integer,
  };
}

JobMetadataValues job_metadata_in(int folder, const fs::path& path) {
  auto metadata = top_level_values_in(folder, path, {"text", "speaker"});
  return JobMetadataValues{.text = metadata.take("text").text,
                           .speaker = metadata.take("speaker").text};
}

std::optional<std::string> job_text_in(int folder, const fs::path& path) {
  auto bytes = read_job_bytes(folder, path);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

}  // namespace

// --- name rule ---

std::optional<std::string> non_blank_name(const std::optional<std::string>& file_name) {
  if (!file_name || is_blank(*file_name)) return std::nullopt;
  return file_name;
}

std::string default_format(const std::optional<std::string>& format) {
  return format ? *format : std::string(kDefaultFormat);
}

std::string default_speaker(const std::optional<std::string>& speaker) {
  return speaker ? *speaker : std::string(kDefaultSpeaker);
}

std::string job_file_extension(const std::optional<std::string>& format) {
  return to_lower_unicode(default_format(format));
}

std::string default_output_name(const std::optional<std::string>& file_name, const fs::path& folder,
                                const std::optional<std::string>& speaker) {
  if (file_name) return *file_name;
  // A folder named with direction controls would pass them on to the file named after it.
  if (auto name = last_component(folder); name && is_valid_utf8(*name) && !has_bidi_control(*name))
    return *name;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return "Audio_" + (speaker ? *speaker : std::string("Sorelvian")) + "_" +
         std::to_string(seconds < 0 ? 0 : seconds);
}

std::string cut_extension_once(const std::string& base, const std::string& extension) {
  const std::string ending = "." + extension;
  const std::string lower = to_lower_unicode(base);
  if (lower.size() < ending.size() ||
      lower.compare(lower.size() - ending.size(), ending.size(), ending) != 0) {
    return base;
  }
  // Lower-casing may change a character's length, so find the tail of the base itself whose
  // lower case is the ending, going back one character at a time.
  for (std::size_t start = base.size(); start-- > 0;) {
    if ((static_cast<unsigned char>(base[start]) & 0xC0) == 0x80) continue;
    std::string tail = to_lower_unicode(std::string_view(base).substr(start));
    if (tail == ending) return base.substr(0, start);
    if (tail.size() > ending.size()) break;
  }
  return base;
}

std::string job_file_name(const std::optional<std::string>& file_name,
                          const std::optional<std::string>& format, const fs::path& folder,
                          const std::optional<std::string>& speaker) {
  const std::string extension = job_file_extension(format);
  const std::string base = default_output_name(non_blank_name(file_name), folder, speaker);
  return cut_extension_once(base, extension) + "." + extension;
}

// --- layout and files ---

std::string job_file_text(const json& object) {
  std::string out;
  append_value(out, object, 0);
  return out;
}

bool is_job_temporary_file(std::string_view name) {
  for (std::string_view job_file : {kJobConfigFile, kJobMetadataFile, kJobTextFile}) {
    if (is_temporary_file_of(job_file, name)) return true;
  }
  return false;
}

Result<void> write_job_config(const fs::path& folder, std::string_view status,
                              std::string_view status_log, std::int32_t process,
                              const JobSettings& settings, FileSync sync) {
  json config = {
      {"emotion", settings.emotion.value_or(50)},
      {"emphasis", settings.emphasis.value_or(0)},
      {"file_name", job_file_name(settings.file_name, settings.format, folder, settings.speaker)},
      {"format", job_file_extension(settings.format)},
      {"pitch", settings.pitch.value_or(0.0)},
      {"process", process},
      {"rate", settings.rate.value_or(1.0)},
      {"speaker", default_speaker(settings.speaker)},
      {"status", std::string(status)},
      {"status_log", std::string(status_log)},
  };
  return replace_file(folder / kJobConfigFile, job_file_text(config), sync);
}

Result<void> write_job_metadata(const fs::path& folder, const JobMetadata& metadata) {
  json object = {
      {"format", metadata.format}, {"speaker", metadata.speaker}, {"text", metadata.text}};
  return replace_file(folder / kJobMetadataFile, job_file_text(object));
}

Result<void> write_job_text(const fs::path& folder, std::string_view text) {
  return replace_file(folder / kJobTextFile, text);
}

std::optional<json> read_job_json(const fs::path& path) {
  return job_json_in(AT_FDCWD, path);
}

JobSettings read_job_overrides(const fs::path& folder) {
  auto config = read_job_json(folder / kJobConfigFile);
  if (!config) return {};
  return JobSettings{
      .file_name = string_at(*config, "file_name", check_file_name),
      .format = string_at(*config, "format", check_audio_format),
      .speaker = string_at(*config, "speaker"),
      .rate = number_at(*config, "rate"),
      .pitch = number_at(*config, "pitch"),
      .emotion = integer_at(*config, "emotion"),
      .emphasis = integer_at(*config, "emphasis"),
  };
}

JobState read_job_state(const fs::path& folder) {
  return job_state_in(AT_FDCWD, folder / kJobConfigFile);
}

JobState read_job_state_at(int folder) {
  return job_state_in(folder, kJobConfigFile);
}

JobMetadataValues read_job_metadata(const fs::path& folder) {
  return job_metadata_in(AT_FDCWD, folder / kJobMetadataFile);
}

JobMetadataValues read_job_metadata_at(int folder) {
  return job_metadata_in(folder, kJobMetadataFile);
}

std::optional<std::string> read_job_text(const fs::path& folder) {
  return job_text_in(AT_FDCWD, folder / kJobTextFile);
}

std::optional<std::string> read_job_text_at(int folder) {
  return job_text_in(folder, kJobTextFile);
}

}  // namespace sorelvian
