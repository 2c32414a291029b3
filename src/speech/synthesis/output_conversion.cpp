#include "speech/synthesis/output_conversion.h"

#include <iostream>
#include <optional>
#include <system_error>

#include "platform/os_text.h"
#include "platform/process.h"
#include "speech/synthesis/streamed_conversion.h"
#include "support/path_rules.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;

void console_line(const std::string& line) {
  std::cerr << "[tts_synthesize] " << line << '\n';
}

std::string exit_code_text(const ExitStatus& status) {
  return status.code ? "Some(" + std::to_string(*status.code) + ")" : "None";
}

bool names_existing_entry(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::status(path, error)) && !error;
}

// Whether the target already is the merged file, under its name or through a link.
bool is_same_file(const fs::path& merged, const fs::path& target) {
  std::error_code error;
  return fs::equivalent(merged, target, error) && !error;
}

// Something already at the target gives way to the new file; only a file is removed.
void clear_target(const fs::path& target) {
  std::error_code error;
  auto status = fs::symlink_status(target, error);
  if (error || !fs::exists(status) || fs::is_directory(status)) return;
  fs::remove(target, error);
}

// The plain copy when renaming or converting failed: the merged data under the target's
// name. The merged file goes only once the copy is made.
bool copy_instead(const fs::path& merged, const fs::path& target) {
  std::error_code error;
  if (!fs::copy_file(merged, target, fs::copy_options::overwrite_existing, error) || error)
    return false;
  fs::remove(merged, error);
  return true;
}

bool rename_to_target(const fs::path& merged, const fs::path& target) {
  std::error_code error;
  fs::rename(merged, target, error);
  if (!error) {
    console_line("Renamed file to: " + target.string());
    return true;
  }
  console_line("Failed to rename file (trying copy): " + error.message());
  return copy_instead(merged, target);
}

// The conversion that ffmpeg made while the server spoke, when it is that of the merged file,
// put in place; false leaves the target as it was.
bool place_streamed(StreamedConversion* streamed, const fs::path& ffmpeg, const fs::path& merged,
                    const fs::path& target, const std::string& extension) {
  if (!streamed) return false;
  auto made = streamed->take(merged, ffmpeg, extension);
  if (!made) return false;
  // It was made outside the job folder: moved when both lie on one file system, else copied.
  std::error_code error;
  fs::rename(*made, target, error);
  if (error &&
      (!fs::copy_file(*made, target, fs::copy_options::overwrite_existing, error) || error))
    return false;
  console_line("Successfully converted file using FFmpeg to: " + target.string());
  fs::remove(merged, error);
  return true;
}

bool convert_to_target(const fs::path& ffmpeg, const fs::path& merged, const fs::path& target,
                       const std::string& extension, StreamedConversion* streamed) {
  if (place_streamed(streamed, ffmpeg, merged, target, extension)) return true;
  std::vector<std::string> args = {"-y", "-i", merged.string()};
  auto codec = codec_arguments(extension);
  args.insert(args.end(), codec.begin(), codec.end());
  args.push_back(target.string());
  auto run = run_captured(ffmpeg, args);
  if (!run) {
    console_line("Failed to run FFmpeg: " + run.error());
  } else if (!run->status.success()) {
    console_line("FFmpeg failed with exit status " + exit_code_text(run->status) + ": " +
                 lossy_utf8(run->stderr_text));
  } else {
    console_line("Successfully converted file using FFmpeg to: " + target.string());
    std::error_code error;
    fs::remove(merged, error);
    return true;
  }
  return copy_instead(merged, target);
}

// The merged file under a temporary name beside it.
std::optional<fs::path> move_aside(const fs::path& merged) {
  fs::path aside = merged;
  aside += ".tmp";
  std::error_code error;
  fs::rename(merged, aside, error);
  if (error) return std::nullopt;
  return aside;
}

// Makes the output file at target from the merged file; whether it is there.
bool place_output(const fs::path& merged, const fs::path& target, const std::string& extension,
                  const fs::path& ffmpeg, StreamedConversion* streamed) {
  // A target that is the merged file itself would be removed before it is made, or be
  // ffmpeg's input and output at once: the merged file moves aside first, and back when no
  // output could be made. When it cannot move, it already is the result.
  const bool same_file = is_same_file(merged, target);
  const std::optional<fs::path> aside = same_file ? move_aside(merged) : std::nullopt;
  if (same_file && !aside) return false;
  const fs::path source = aside.value_or(merged);
  clear_target(target);
  bool made = extension == "wav" ? rename_to_target(source, target)
                                 : convert_to_target(ffmpeg, source, target, extension, streamed);
  if (!made && aside) {
    std::error_code error;
    fs::rename(*aside, merged, error);
  }
  return made;
}

}  // namespace

std::vector<std::string> codec_arguments(std::string_view extension) {
  if (extension == "mp3") return {"-codec:a", "libmp3lame", "-b:a", "192k"};
  if (extension == "m4a") return {"-codec:a", "aac", "-b:a", "192k"};
  if (extension == "ogg") return {"-codec:a", "libvorbis", "-qscale:a", "4"};
  if (extension == "flac") return {"-codec:a", "flac"};
  return {"-codec:a", "copy"};
}

std::string make_output_file(const std::string& merged_path, const JobSettings& settings,
                             const std::string& text, const fs::path& ffmpeg,
                             StreamedConversion* streamed) {
  const fs::path merged = merged_path;
  const fs::path folder = merged.parent_path();
  if (!names_existing_entry(merged) || folder.empty()) return merged_path;

  const std::string extension = job_file_extension(settings.format);
  const std::string name =
      job_file_name(non_blank_name(settings.file_name), settings.format, folder, settings.speaker);
  const fs::path target = folder / name;
  std::string audio_path = merged_path;

  // The name comes from settings that a page or a config.json chose: one that would lead out
  // of the job folder (a separator, "..", a NUL), or that would read in the library as another
  // name than it is, gets no file, and the merged file stays the result.
  if (!is_plain_file_name(name)) {
    console_line("Refused an output name outside the job folder: " + lossy_utf8(name));
  } else if (has_bidi_control(name)) {
    console_line("Refused an output name with direction controls: " + lossy_utf8(name));
  } else if (place_output(merged, target, extension, ffmpeg, streamed)) {
    audio_path = target.string();
  }

  (void)write_job_metadata(folder, JobMetadata{extension, default_speaker(settings.speaker), text});
  (void)write_job_config(folder, kStatusGenerated, "Hoàn thành", 100, settings);
  return audio_path;
}

}  // namespace sorelvian
