#pragma once

// tts_synthesize: one text to one audio file through the local speech server. It takes a
// scheduled job's settings from its folder, posts the request, follows the server's event
// stream while forwarding every event to the page as "tts-progress", and names and converts
// the finished audio.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "speech/jobs/job_files.h"
#include "support/result.h"
#include "support/runtime.h"

namespace sorelvian {

struct SynthesisArgs {
  std::string text;
  std::optional<std::string> speaker;
  std::optional<std::string> output_dir;
  std::optional<std::string> file_name;
  std::optional<std::string> output_format;
  std::optional<bool> clear_cache;
  std::optional<bool> skip_llm;
  std::optional<double> rate;
  std::optional<double> pitch;
  std::optional<std::int32_t> emotion;
  std::optional<std::int32_t> emphasis;
};

struct SynthesisResult {
  std::string status;
  std::optional<std::string> audio_path;
  std::optional<double> elapsed_sec;
  std::optional<std::string> source;
};

// The reply to the page, fields in this order; absent ones are left out.
nlohmann::ordered_json to_json(const SynthesisResult& result);

// The text and settings a run works with: the arguments after the job folder's overrides.
struct SynthesisJob {
  std::string text;
  JobSettings settings;
};

// The request body: keys in ascending order, and only what the server takes (emotion,
// emphasis, the format and the file name stay here).
std::string synthesis_request_body(const SynthesisJob& job, const SynthesisArgs& args);

// Seconds rounded to two decimals, halves away from zero.
double round_elapsed_seconds(std::chrono::nanoseconds elapsed);

// The speech server's synthesis endpoint and how long a whole exchange may take.
struct SynthesisServer {
  std::string url = "http://127.0.0.1:7787/synthesize";
  std::chrono::milliseconds timeout = std::chrono::seconds(300);
};

// The command's body. Blocks for the whole exchange and the conversion; uses the app's
// ServerToken and HttpClient and emits "tts-progress".
Result<SynthesisResult> run_synthesis(const SynthesisArgs& args, const AppHandle& app,
                                      const SynthesisServer& server = {});

// run_synthesis on the blocking pool.
Task<Result<SynthesisResult>> tts_synthesize(SynthesisArgs args, AppHandle app);

}  // namespace sorelvian
