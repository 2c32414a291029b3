#pragma once

// The files of a job folder: config.json (the job's settings and status), metadata.json (what
// the finished audio holds) and text_input.txt (the job's text), their one JSON layout, the
// job file name rule, and the readers that take values out of them.
//
// Every file here is replaced whole through a temporary file in the same folder and a rename
// (support/file_replace.h), so a reader (or a crash) never meets a half-written job file. The
// temporary names are recognised by is_job_temporary_file(), and carry ".tmp", which the audio
// library skips.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/file_replace.h"
#include "support/result.h"

namespace sorelvian {

inline constexpr std::string_view kJobConfigFile = "config.json";
inline constexpr std::string_view kJobMetadataFile = "metadata.json";
inline constexpr std::string_view kJobTextFile = "text_input.txt";
// Written by the speech server into its job folders; never read or written here.
inline constexpr std::string_view kGenerationPlanFile = "generation_plan.json";
// The speech server's working files while a job runs: the folder of the sentence segments,
// and every file it makes there or beside the job's files, each with an audio extension.
inline constexpr std::string_view kSegmentsFolder = "output_segments";
inline constexpr std::string_view kWorkingFilePrefix = "output_";

inline constexpr std::string_view kDefaultSpeaker = "Sorelvian_comnon_voice_01";
inline constexpr std::string_view kDefaultFormat = "wav";

// Job statuses, the values of config.json's "status".
inline constexpr std::string_view kStatusPlanning = "planning";
inline constexpr std::string_view kStatusGenerating = "generating";
inline constexpr std::string_view kStatusGenerated = "generated";
inline constexpr std::string_view kStatusFailed = "failed";
inline constexpr std::string_view kStatusRunning = "running";

// A job's settings, each optional. The synthesis passes them to write_job_config after the
// job folder's overrides, and read_job_overrides() gives what a config.json overrides.
struct JobSettings {
  std::optional<std::string> file_name;
  std::optional<std::string> format;
  std::optional<std::string> speaker;
  std::optional<double> rate;
  std::optional<double> pitch;
  std::optional<std::int32_t> emotion;
  std::optional<std::int32_t> emphasis;
};

// The content of metadata.json.
struct JobMetadata {
  std::string format;   // the finished file's extension, lower case
  std::string speaker;  // the voice id used
  std::string text;     // the text that was synthesised, untrimmed
};

// --- The job file name rule ---

// The file name when it holds something other than white space (then untrimmed), else none.
std::optional<std::string> non_blank_name(const std::optional<std::string>& file_name);
// The format, or "wav" when there is none (letter case kept).
std::string default_format(const std::optional<std::string>& format);
// The speaker, or the default voice when there is none (an empty speaker stays empty).
std::string default_speaker(const std::optional<std::string>& speaker);
// The extension of the job's audio file: default_format() in lower case (full Unicode).
std::string job_file_extension(const std::optional<std::string>& format);
// The base name before the extension is cut: the file name when given (pass it through
// non_blank_name first), else the folder's last component when it is valid UTF-8 without
// direction controls, else "Audio_{speaker or Sorelvian}_{seconds since 1970}".
std::string default_output_name(const std::optional<std::string>& file_name,
                                const std::filesystem::path& folder,
                                const std::optional<std::string>& speaker);
// The base name without one trailing "." + extension, compared in lower case, so an extension
// typed in any case is not doubled ("Bai_1.WAV" with "wav" gives "Bai_1").
std::string cut_extension_once(const std::string& base, const std::string& extension);
// The whole rule: the base name, a full stop and the extension.
std::string job_file_name(const std::optional<std::string>& file_name,
                          const std::optional<std::string>& format,
                          const std::filesystem::path& folder,
                          const std::optional<std::string>& speaker);

// --- The common JSON layout ---

// An object as the job files hold it: keys in ascending byte order, one "  \"key\": value"
// line each, floats in their shortest round-trip form (integral ones with ".0"), UTF-8 as
// itself, and no line break after the closing brace.
std::string job_file_text(const nlohmann::json& object);

// Whether a name is one of the temporary files that a write of a job file leaves only for the
// moment of the write (or behind after a crash); such a file is never part of a job.
bool is_job_temporary_file(std::string_view name);

// --- Writers ---

// Rewrites folder/config.json with ten keys: the status, its text, the percent and the
// settings with their defaults (emotion 50, emphasis 0, rate 1.0, pitch 0.0, the default
// voice, format lower case or "wav", file_name by the rule). A missing folder is not created.
// A progress state that the next one replaces within moments need not wait for the disk
// (FileSync::by_the_system); a progress state that cannot be written must not stop the
// synthesis, so only a run's last state is worth a look at the result.
Result<void> write_job_config(const std::filesystem::path& folder, std::string_view status,
                              std::string_view status_log, std::int32_t process,
                              const JobSettings& settings, FileSync sync = FileSync::on_disk);

// Writes folder/metadata.json; the caller decides whether a failure matters.
Result<void> write_job_metadata(const std::filesystem::path& folder, const JobMetadata& metadata);

// Writes folder/text_input.txt: the text byte for byte, no line break added.
Result<void> write_job_text(const std::filesystem::path& folder, std::string_view text);

// --- Readers ---
// A file that is missing, unreadable, no regular file (a FIFO, a device), larger than a few
// MB, not UTF-8, not strict JSON (a byte-order mark included), nested deeper than any job file
// or not an object gives no values; a key of another JSON type counts as absent; of a key
// given twice the last counts.

// The parsed object of a job JSON file, or none when the file is unusable.
std::optional<nlohmann::json> read_job_json(const std::filesystem::path& path);

// What folder/config.json overrides for a synthesis run in that folder: speaker, format and
// file_name as strings; rate and pitch as any number; emotion and emphasis as integers of
// the 64-bit signed range (a fraction or exponent counts as absent), kept to their low 32 bits.
// The file may have been written by anything, so a file_name that is no plain name and a
// format that is none of the audio formats count as absent too, like a value of another type:
// the job then runs under the page's (checked) name and format or the default ones, and its
// audio still lands in its own folder.
JobSettings read_job_overrides(const std::filesystem::path& folder);

// What the audio library shows of folder/config.json.
struct JobState {
  std::optional<std::string> status;
  std::optional<std::string> status_log;
  std::optional<std::string> file_name;
  std::optional<std::string> speaker;
  std::optional<std::int32_t> process;
};
JobState read_job_state(const std::filesystem::path& folder);
// The same of the job folder open as folder (a descriptor), and so for the readers below.
JobState read_job_state_at(int folder);

// metadata.json's text and speaker, each when it is a string.
struct JobMetadataValues {
  std::optional<std::string> text;
  std::optional<std::string> speaker;
};
JobMetadataValues read_job_metadata(const std::filesystem::path& folder);
JobMetadataValues read_job_metadata_at(int folder);

// The whole content of folder/text_input.txt, untrimmed; none when the file is missing,
// unreadable, no regular file, larger than a few MB or not UTF-8.
std::optional<std::string> read_job_text(const std::filesystem::path& folder);
std::optional<std::string> read_job_text_at(int folder);

}  // namespace sorelvian
