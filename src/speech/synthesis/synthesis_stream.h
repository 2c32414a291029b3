#pragma once

// Reading the speech server's synthesis stream: it records the job's progress, learns the
// job folder and forwards every event to the page.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "speech/jobs/job_status.h"
#include "speech/synthesis/utf8_stream.h"

namespace sorelvian {

class SynthesisStreamReader {
 public:
  struct Handlers {
    // Called before the event that caused it is forwarded.
    std::function<void(const JobStatusUpdate&)> record_status;
    std::function<void(const nlohmann::json&)> forward;
    // A console line, without its line break.
    std::function<void(const std::string&)> log_line;
  };

  // job_folder: the folder known before the stream starts, if any.
  SynthesisStreamReader(std::optional<std::filesystem::path> job_folder, Handlers handlers);

  // Handles every block the chunk completes. Returns false once a "done" or "error" event
  // has been forwarded; everything after it is left unread.
  bool feed(std::string_view chunk);

  bool stopped() const { return stopped_; }
  const std::optional<std::string>& merged_path() const { return merged_path_; }
  const std::optional<std::string>& error_message() const { return error_message_; }
  const std::optional<std::filesystem::path>& job_folder() const { return job_folder_; }

 private:
  void handle_block(std::string_view block);
  void handle_event(const nlohmann::json& value);
  void learn_job_folder(const nlohmann::json& value, int levels_up);

  Handlers handlers_;
  Utf8StreamDecoder decoder_;
  std::string buffer_;
  std::optional<std::filesystem::path> job_folder_;
  std::optional<std::string> merged_path_;
  std::optional<std::string> error_message_;
  bool stopped_ = false;
};

}  // namespace sorelvian
