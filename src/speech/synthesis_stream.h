#pragma once

// Reading the speech server's event streams: the UTF-8 text of a body that arrives in
// chunks, and the reader of the synthesis stream, which records the job's progress, learns
// the job folder and forwards every event to the page.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sorelvian {

// Turns body chunks into UTF-8 text. A character whose bytes are split between two chunks is
// carried over to the next one, so chunk boundaries never change the text; only bytes that
// are invalid in the whole stream become U+FFFD (one per maximal invalid sequence).
class Utf8StreamDecoder {
 public:
  std::string decode(std::string_view chunk);

 private:
  void start(unsigned char byte, std::string& out);

  // The bytes of a character begun but not yet complete.
  std::string pending_;
  int needed_ = 0;
  // The range the next byte of the pending character must lie in.
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
};

// Whether an exchange that failed had its reply head: the HTTP client hands the head over
// with the first body chunk, and tells a body that broke off before it by its failure text.
bool reply_head_arrived(bool head_seen, const std::string& client_error);

// A status the synthesis records in the job folder's config.json.
struct JobStatusUpdate {
  std::filesystem::path folder;
  std::string status;
  std::string status_log;
  std::int32_t process = 0;
};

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
