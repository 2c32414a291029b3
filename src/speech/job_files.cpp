/*
 * Reads and writes the files of a speech job's folder: its config, metadata and text. The output
 * audio's name is derived from the requested file name, the folder's own name or the clock, with
 * the format's extension put on once. Writes go through a hidden, uniquely named temporary file
 * that is synced and renamed over the target, and is_job_temporary_file recognises such files.
 * Reads accept only whole, valid UTF-8 JSON objects without a byte order mark and with finite
 * numbers, and take each field separately, so one bad field leaves the others readable.
 */
#include "speech/job_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <system_error>

#include "speech/unicode_text.h"
#include "support/json_text.h"
#include "support/path_rules.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string error_text(int error) {
  return std::error_code(error, std::system_category()).message();
}

// --- layout ---

void append_string(std::string& out, std::string_view raw) {
  // Raw bytes go through lossy_utf8 before json_string_literal quotes them, so a key or string
  // that is not UTF-8 still yields one quoted literal.
  out += json_string_literal(lossy_utf8(raw));
}

// Pretty-prints with two spaces per depth: at depth 0 members sit two spaces in and the closing
// brace at column 0, each nesting two more. Empty objects and arrays print as {} and [], and
// members come in the json object's own key order.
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
      // Null, binary and discarded values all print as null.
      out += "null";
      return;
  }
}

// --- writing through a temporary file ---

constexpr std::string_view kTemporarySuffix = ".tmp";

std::string random_hex() {
  // One generator per thread, seeded once from random_device, so threads share no state.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  char buf[17];
  // Sixteen hex digits for the 64 random bits; the seventeenth byte holds the terminator.
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(generator()));
  return buf;
}

// "." + the file's name + "." + random hex + ".tmp": hidden, never an audio name, and
// recognised by is_job_temporary_file().
std::string temporary_name(std::string_view file_name) {
  // For "a.json" this gives ".a.json." followed by sixteen hex digits and ".tmp".
  return "." + std::string(file_name) + "." + random_hex() + std::string(kTemporarySuffix);
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // An interrupted write is retried; any other error ends the write with the system's text for
      // errno.
      if (errno == EINTR) continue;
      return fail(error_text(errno));
    }
    // A partial write drops only what was taken and loops for the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// --- reading ---

std::optional<std::string> read_whole_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[16384];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    // Interrupted reads retry; any other read error gives no file rather than part of one.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

// Strict JSON has no number outside the 64-bit float range; the parser would give infinity.
bool all_numbers_finite(const json& value) {
  // Only floats can be infinite; integers pass, and objects and arrays are checked member by
  // member.
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const auto& item : value) {
      if (!all_numbers_finite(item)) return false;
    }
  }
  return true;
}

std::optional<std::string> string_at(const json& object, const char* key) {
  auto found = object.find(key);
  // A missing key and a value that is not a string both read as absent.
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// A string that also passes the rule its use on disk asks for.
std::optional<std::string> string_at(const json& object, const char* key, TextRule rule) {
  auto text = string_at(object, key);
  // Text failing the rule is dropped as if the key were missing.
  if (!text || !rule(*text)) return std::nullopt;
  return text;
}

std::optional<double> number_at(const json& object, const char* key) {
  auto found = object.find(key);
  // Integers count as numbers too and are converted to double.
  if (found == object.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

// An integer written without fraction or exponent within the 64-bit signed range, narrowed
// to its low 32 bits.
std::optional<std::int32_t> integer_at(const json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  std::int64_t value;
  // Unsigned numbers also pass is_number_integer, hence the extra test sending them to the next
  // branch.
  if (found->is_number_integer() && !found->is_number_unsigned()) {
    value = found->get<std::int64_t>();
  } else if (found->is_number_unsigned()) {
    auto unsigned_value = found->get<std::uint64_t>();
    // Unsigned values above the signed 64-bit maximum are refused; floats, even 3.0, fall to the
    // final else.
    if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    value = static_cast<std::int64_t>(unsigned_value);
  } else {
    return std::nullopt;
  }
  // Keeps the low 32 bits through uint32_t: 4294967297 becomes 1 and 4294967295 becomes -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

}  // namespace

// --- name rule ---

std::optional<std::string> non_blank_name(const std::optional<std::string>& file_name) {
  // A blank name counts as none, so the default naming takes over.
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
  // The extension is the format lower-cased, so format "WAV" yields "wav".
  return to_lower_unicode(default_format(format));
}

std::string default_output_name(const std::optional<std::string>& file_name, const fs::path& folder,
                                const std::optional<std::string>& speaker) {
  // A given name is used as is; next the folder's last component if it is valid UTF-8; last a name
  // from the speaker and the clock's seconds, clamped to 0 before the epoch.
  if (file_name) return *file_name;
  if (auto name = last_component(folder); name && is_valid_utf8(*name)) return *name;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return "Audio_" + (speaker ? *speaker : std::string("Sorelvian")) + "_" +
         std::to_string(seconds < 0 ? 0 : seconds);
}

// Removes one trailing extension, ignoring case: "Song.MP3" with "mp3" gives "Song", while
// "Song.mp3.mp3" loses only the last.
std::string cut_extension_once(const std::string& base, const std::string& extension) {
  const std::string ending = "." + extension;
  const std::string lower = to_lower_unicode(base);
  // Quick test on the lower-cased whole: if it does not end with the ending, the base is kept.
  if (lower.size() < ending.size() ||
      lower.compare(lower.size() - ending.size(), ending.size(), ending) != 0) {
    return base;
  }
  // Lower-casing may change a character's length, so find the tail of the base itself whose
  // lower case is the ending, going back one character at a time.
  for (std::size_t start = base.size(); start-- > 0;) {
    // Skips UTF-8 continuation bytes so that each tail starts on a character.
    if ((static_cast<unsigned char>(base[start]) & 0xC0) == 0x80) continue;
    std::string tail = to_lower_unicode(std::string_view(base).substr(start));
    if (tail == ending) return base.substr(0, start);
    // Once the tail's lower case is longer than the ending, no earlier start can match.
    if (tail.size() > ending.size()) break;
  }
  return base;
}

std::string job_file_name(const std::optional<std::string>& file_name,
                          const std::optional<std::string>& format, const fs::path& folder,
                          const std::optional<std::string>& speaker) {
  const std::string extension = job_file_extension(format);
  const std::string base = default_output_name(non_blank_name(file_name), folder, speaker);
  // Cut, then appended: "Intro.WAV" and "Intro" with format "wav" both end as "Intro.wav".
  return cut_extension_once(base, extension) + "." + extension;
}

// --- layout and files ---

std::string job_file_text(const json& object) {
  std::string out;
  append_value(out, object, 0);
  return out;
}

Result<void> replace_job_file(const fs::path& path, std::string_view bytes) {
  // A bare file name is written in the current directory.
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  const std::string name = path.filename().native();
  fs::path temporary;
  int fd = -1;
  // A name already taken is someone else's write in progress; draw another.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = folder / temporary_name(name);
    // O_EXCL fails with EEXIST on a taken name, so each drawn name is either created here alone or
    // redrawn; any other error ends at once, and sixteen taken names end with EEXIST.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail(error_text(errno));
  }
  if (fd < 0) return fail(error_text(EEXIST));

  auto written = write_all(fd, bytes);
  // The data must be on disk before the new name points at it, or a crash could leave an
  // empty file under the job's name.
  if (written && ::fsync(fd) != 0) written = fail(error_text(errno));
  // A failing close is reported only if nothing failed earlier, so the first error is the one
  // returned.
  if (::close(fd) != 0 && written) written = fail(error_text(errno));
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = fail(error_text(errno));
  // On any failure the temporary is removed; after a successful rename it no longer exists under
  // its own name.
  if (!written) ::unlink(temporary.c_str());
  return written;
}

bool is_job_temporary_file(std::string_view name) {
  for (std::string_view job_file : {kJobConfigFile, kJobMetadataFile, kJobTextFile}) {
    const std::string start = "." + std::string(job_file) + ".";
    // The name must be longer than prefix and suffix together, so the bare prefix followed
    // straight by ".tmp" does not count.
    if (name.size() > start.size() + kTemporarySuffix.size() && name.starts_with(start) &&
        name.ends_with(kTemporarySuffix)) {
      return true;
    }
  }
  return false;
}

void write_job_config(const fs::path& folder, std::string_view status, std::string_view status_log,
                      std::int32_t process, const JobSettings& settings) {
  // Unset settings get defaults: emotion 50, emphasis 0, pitch 0.0, rate 1.0, the default speaker
  // and format, and the file name as job_file_name derives it.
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
  // A progress record that cannot be written must not stop the synthesis.
  (void)replace_job_file(folder / kJobConfigFile, job_file_text(config));
}

Result<void> write_job_metadata(const fs::path& folder, const JobMetadata& metadata) {
  json object = {
      {"format", metadata.format}, {"speaker", metadata.speaker}, {"text", metadata.text}};
  // Unlike the config, a metadata write's failure goes back to the caller.
  return replace_job_file(folder / kJobMetadataFile, job_file_text(object));
}

Result<void> write_job_text(const fs::path& folder, std::string_view text) {
  // The text is written as given, not as JSON.
  return replace_job_file(folder / kJobTextFile, text);
}

std::optional<json> read_job_json(const fs::path& path) {
  auto bytes = read_whole_file(path);
  // A file starting with a UTF-8 byte order mark, or not valid UTF-8, is refused before parsing.
  if (!bytes || bytes->starts_with("\xEF\xBB\xBF") || !is_valid_utf8(*bytes)) return std::nullopt;
  // Non-throwing parse: bad JSON yields a discarded value, and comments count as errors.
  json parsed = json::parse(*bytes, nullptr, /*allow_exceptions=*/false,
                            /*ignore_comments=*/false);
  if (parsed.is_discarded() || !parsed.is_object() || !all_numbers_finite(parsed)) {
    return std::nullopt;
  }
  return parsed;
}

JobSettings read_job_overrides(const fs::path& folder) {
  auto config = read_job_json(folder / kJobConfigFile);
  // No readable config means every override is unset.
  if (!config) return {};
  // file_name and format must also pass their on-disk rules; the other fields are only
  // type-checked.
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
  auto config = read_job_json(folder / kJobConfigFile);
  if (!config) return {};
  // Read without read_job_overrides' name rules, so a file_name those checks would refuse is still
  // reported here.
  return JobState{
      .status = string_at(*config, "status"),
      .status_log = string_at(*config, "status_log"),
      .file_name = string_at(*config, "file_name"),
      .speaker = string_at(*config, "speaker"),
      .process = integer_at(*config, "process"),
  };
}

JobMetadataValues read_job_metadata(const fs::path& folder) {
  auto metadata = read_job_json(folder / kJobMetadataFile);
  if (!metadata) return {};
  return JobMetadataValues{.text = string_at(*metadata, "text"),
                           .speaker = string_at(*metadata, "speaker")};
}

std::optional<std::string> read_job_text(const fs::path& folder) {
  auto bytes = read_whole_file(folder / kJobTextFile);
  // The text file needs only valid UTF-8; unlike the JSON files, a leading byte order mark is
  // kept.
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

}  // namespace sorelvian
