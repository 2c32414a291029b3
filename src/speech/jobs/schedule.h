#pragma once

// create_schedule_folder: a speech job prepared to run later. It makes the next numbered job
// folder of a date under the output folder and stores the job's text and settings in it,
// with the status "planning". Nothing is sent to the speech server.

#include <cstdint>
#include <optional>
#include <string>

#include "support/result.h"

namespace sorelvian {

struct ScheduleArgs {
  std::string output_dir;
  std::string date_str;  // a real YYYY-MM-DD: the command refuses any other text
  std::string text;
  std::optional<std::string> file_name;
  std::optional<std::string> output_format;
  std::optional<std::string> speaker;
  double rate = 1.0;
  double pitch = 0.0;
  std::int32_t emotion = 0;
  std::int32_t emphasis = 0;
  std::int32_t pause = 0;
};

// Makes {output_dir}/{date_str}_Audio_{n} holding text_input.txt and config.json, and gives
// its path. Two calls at the same time never share a folder: one that finds its folder made
// meanwhile takes the next number.
Result<std::string> create_schedule_folder(const ScheduleArgs& args);

}  // namespace sorelvian
