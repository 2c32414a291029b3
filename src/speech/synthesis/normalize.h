#pragma once

// tts_normalize: the speech server rewrites a Vietnamese text into its spoken form. The
// server's event stream is read to its end; its progress objects go to the page as
// "tts-normalize-progress" and the last "done" text is the result.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "speech/synthesis/normalize_stream.h"
#include "support/result.h"
#include "support/runtime.h"

namespace sorelvian {

struct NormalizeArgs {
  std::string text;
  std::optional<std::uint32_t> emotion;
  std::optional<std::uint32_t> emphasis;
  std::optional<std::uint32_t> pause;
};

struct NormalizeResult {
  std::string status;
  std::string normalized_text;
};

// The reply to the page: status, then the text.
nlohmann::ordered_json to_json(const NormalizeResult& result);

// The request body: keys in ascending order, a setting not given as null.
std::string normalize_request_body(const NormalizeArgs& args);

// The speech server's normalisation endpoint and how long a whole exchange may take.
struct NormalizeServer {
  std::string url = "http://127.0.0.1:7787/normalize";
  std::chrono::milliseconds timeout = std::chrono::seconds(180);
};

// The command's body. Blocks for the whole exchange; uses the app's ServerToken and
// HttpClient and emits "tts-normalize-progress".
Result<NormalizeResult> run_normalize(const NormalizeArgs& args, const AppHandle& app,
                                      const NormalizeServer& server = {});

// run_normalize on the blocking pool.
Task<Result<NormalizeResult>> tts_normalize(NormalizeArgs args, AppHandle app);

}  // namespace sorelvian
