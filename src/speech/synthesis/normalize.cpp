/*
 * Posts a text to the speech server's normalisation endpoint and streams the reply through a
 * NormalizeStreamReader, which forwards progress to the page and keeps the result text.
 * tts_normalize only moves run_normalize onto the blocking pool.
 */
#include "speech/synthesis/normalize.h"

#include <iostream>

#include "core/shared_state.h"
#include "support/http_client.h"

namespace sorelvian {
namespace {

bool is_success(long status) {
  return status >= 200 && status <= 299;
}

nlohmann::json optional_number(const std::optional<std::uint32_t>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::ordered_json to_json(const NormalizeResult& result) {
  return {{"status", result.status}, {"normalized_text", result.normalized_text}};
}

std::string normalize_request_body(const NormalizeArgs& args) {
  nlohmann::json body = {
      {"emotion", optional_number(args.emotion)},
      {"emphasis", optional_number(args.emphasis)},
      {"pause", optional_number(args.pause)},
      {"text", args.text},
  };
  // nlohmann::json stores object keys sorted, which gives the ascending order. Invalid UTF-8 in
  // the text becomes U+FFFD instead of throwing, and non-ASCII characters stay unescaped.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<NormalizeResult> run_normalize(const NormalizeArgs& args, const AppHandle& app,
                                      const NormalizeServer& server) {
  HttpRequest request{
      .method = "POST",
      .url = server.url,
      .headers = {{"Authorization", "Bearer " + app.state<ServerToken>().value},
                  {"Content-Type", "application/json"}},
      .body = normalize_request_body(args),
      .timeout = server.timeout,
  };
  // Seeded with the request text, so a stream with no usable "done" event yields the text
  // unchanged.
  NormalizeStreamReader reader(
      args.text,
      {.forward = [&](const nlohmann::json& event) { app.emit("tts-normalize-progress", event); },
       .log_line = [](const std::string& line) { std::cerr << line << '\n'; }});
  std::optional<long> status;
  // A reply that is no success is not read.
  auto on_head = [&](const HttpResponseHead& head) {
    status = head.status;
    return is_success(head.status);
  };
  auto on_chunk = [&](std::string_view chunk) {
    reader.feed(chunk);
    return true;
  };
  auto exchanged = app.state<HttpClient>().stream(request, on_head, on_chunk);
  if (!exchanged) {
    // A failure before any reply head is a connection failure. After a successful head, or with no
    // status recorded, it is a broken stream. After a refused head it falls through to the HTTP
    // error below.
    if (!reply_head_arrived(status.has_value(), exchanged.error()))
      return fail("Không kết nối được /normalize: " + exchanged.error());
    if (!status || is_success(*status)) return fail("Stream error: " + exchanged.error());
  }
  // The head handler has seen every reply that got this far.
  if (!is_success(*status)) return fail("Server trả lỗi HTTP " + http_status_text(*status));
  return NormalizeResult{"ok", reader.result_text()};
}

Task<Result<NormalizeResult>> tts_normalize(NormalizeArgs args, AppHandle app) {
  co_return co_await run_blocking(app.runtime().blocking_pool(),
                                  [&] { return run_normalize(args, app); });
}

}  // namespace sorelvian
