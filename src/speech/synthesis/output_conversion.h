#pragma once

// Turning the speech server's merged WAV file into the file the user asked for: named by the
// job file name rule in the folder that holds it, renamed (WAV) or converted with ffmpeg,
// with a plain copy when that fails; then the job's metadata.json and its "generated" status.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "speech/jobs/job_files.h"

namespace sorelvian {

class StreamedConversion;

// ffmpeg's audio codec arguments for an output extension other than "wav".
std::vector<std::string> codec_arguments(std::string_view extension);

// Makes the output file from the merged file and returns the audio path: the target once the
// output file exists there, else the merged path as given. Never fails: every failure falls
// back and shows only in a console line. The target is always one plain name in the merged
// file's folder; settings whose name would lead elsewhere make no output file. ffmpeg is the
// program to convert with; streamed, when given, may already hold the conversion, made while
// the server spoke, and is used only when it is that of the merged file.
std::string make_output_file(const std::string& merged_path, const JobSettings& settings,
                             const std::string& text, const std::filesystem::path& ffmpeg,
                             StreamedConversion* streamed = nullptr);

}  // namespace sorelvian
