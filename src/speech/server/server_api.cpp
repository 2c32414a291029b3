/*
 * Talks to the local speech server over loopback HTTP and turns its replies into what the page
 * shows. Both commands build an HttpRequest and pass it to exchange, which gathers head, body and
 * error into one Exchange. Each command then reads that Exchange in its own way: tts_health
 * leniently, never failing, and tts_list_voices strictly through parse_voice_list.
 */
#include "speech/server/server_api.h"

#include <chrono>

#include "platform/unicode_text.h"
#include "speech/server/server_watch.h"
#include "support/json_reading.h"
#include "support/json_text.h"
#include "support/json_values.h"

namespace sorelvian {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto kHealthTimeout = 3s;
constexpr auto kVoicesTimeout = 10s;
// Stands in for the client's text wherever a body could not be read or parsed.
constexpr std::string_view kUndecodableBody = "error decoding response body";

// One exchange with the server: the reply head when one arrived, the body as far as it came,
// and the client's text when the exchange failed.
struct Exchange {
  std::optional<HttpResponseHead> head;
  std::string body;
  std::optional<std::string> error;

  // Only a 2xx head counts. A head that arrived before the body broke off leaves both head and
  // error set, and this still judges by the head.
  bool success() const { return head && head->status >= 200 && head->status < 300; }
};

Task<Exchange> exchange(const AppHandle& app, const HttpClient& client, HttpRequest request) {
  // The client call blocks, so it runs on the blocking pool, and the coroutine resumes with the
  // filled Exchange.
  co_return co_await run_blocking(app.runtime().blocking_pool(), [&] {
    Exchange out;
    auto result = client.stream(
        request,
        [&](const HttpResponseHead& head) {
          // Returning true from each callback lets the stream go on. The head is stored here so
          // that it outlives a later failure.
          out.head = head;
          return true;
        },
        [&](std::string_view chunk) {
          out.body.append(chunk);
          return true;
        });
    if (result) {
      out.head = *result;
    } else {
      // A failure keeps any head already stored, so having no head at all means error is set.
      out.error = result.error();
    }
    return out;
  });
}

// A body read as JSON the lenient way: anything that does not parse counts as null.
json lenient_json(const Exchange& reply) {
  // A body cut short by an error is not trusted, even if its bytes happen to parse.
  if (reply.error) return nullptr;
  auto value = read_json_text(reply.body);
  return value ? std::move(value).value() : json(nullptr);
}

// Gives null for a non-object (the null from lenient_json included) or a missing key, so callers
// need no type check first.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// JSON null becomes an empty optional and a string becomes its value; any other type fails.
Result<std::optional<std::string>> read_optional_text(const json& value) {
  if (value.is_null()) return std::optional<std::string>();
  auto text = read_json_value<std::string>(value);
  if (!text) return text.failure();
  return std::optional<std::string>(std::move(text).value());
}

Result<VoiceInfo> read_voice_object(const json& element) {
  VoiceInfo voice;
  // The first of the three that is missing or not a string fails the whole voice.
  for (auto [key, target] : {std::pair{"id", &voice.id}, std::pair{"name", &voice.name},
                             std::pair{"details", &voice.details}}) {
    const json* value = member(element, key);
    if (!value) return fail(missing_field_text(key));
    auto text = read_json_value<std::string>(*value);
    if (!text) return text.failure();
    *target = std::move(text).value();
  }
  const json* has_rvc = member(element, "has_rvc");
  if (!has_rvc) return fail(missing_field_text("has_rvc"));
  auto flag = read_json_value<bool>(*has_rvc);
  if (!flag) return flag.failure();
  voice.has_rvc = *flag;
  if (const json* type = member(element, "type")) {
    auto text = read_optional_text(*type);
    if (!text) return text.failure();
    voice.type = std::move(text).value();
  }
  return voice;
}

Result<VoiceInfo> read_voice_sequence(const json& element) {
  // The array form is positional (id, name, details, has_rvc, type), and type must be present even
  // when null, so arrays of 4 or 6 fail.
  if (element.size() != 5)
    return fail("invalid length " + std::to_string(element.size()) +
                ", expected struct VoiceInfo with 5 elements");
  VoiceInfo voice;
  std::string* texts[] = {&voice.id, &voice.name, &voice.details};
  for (std::size_t i = 0; i < 3; ++i) {
    auto text = read_json_value<std::string>(element[i]);
    if (!text) return text.failure();
    *texts[i] = std::move(text).value();
  }
  auto flag = read_json_value<bool>(element[3]);
  if (!flag) return flag.failure();
  voice.has_rvc = *flag;
  auto type = read_optional_text(element[4]);
  if (!type) return type.failure();
  voice.type = std::move(type).value();
  return voice;
}

}  // namespace

std::string server_url(std::string_view path) {
  return "http://127.0.0.1:" + std::to_string(kServerPort) + std::string(path);
}

std::pair<std::string, std::string> bearer_header(const std::string& token) {
  return {"Authorization", "Bearer " + token};
}

nlohmann::ordered_json to_json(const ServerStatus& status) {
  nlohmann::ordered_json out = {{"server_ready", status.server_ready}};
  if (status.device) out["device"] = *status.device;
  if (status.message) out["message"] = *status.message;
  if (status.server_failed) out["server_failed"] = true;
  return out;
}

nlohmann::ordered_json to_json(const VoiceInfo& voice) {
  return {
      {"id", voice.id},
      {"name", voice.name},
      {"details", voice.details},
      {"has_rvc", voice.has_rvc},
      {"type", voice.type ? nlohmann::ordered_json(*voice.type) : nlohmann::ordered_json(nullptr)}};
}

Result<std::vector<VoiceInfo>> parse_voice_list(std::string_view body) {
  // A voice object (directly inside the top-level array) that names a member twice is
  // refused, where the last value would count without a word.
  auto root = read_json_text(body, {.unique_keys_depth = 2});
  if (!root) return root.failure();
  if (!root->is_array()) return fail(invalid_type_text(*root, "a sequence"));
  std::vector<VoiceInfo> voices;
  voices.reserve(root->size());
  for (const json& element : *root) {
    // One bad element, such as a number or a voice without has_rvc, fails the whole list; no
    // partial list is returned.
    Result<VoiceInfo> voice =
        element.is_object() ? read_voice_object(element)
        : element.is_array()
            ? read_voice_sequence(element)
            : Result<VoiceInfo>(fail(invalid_type_text(element, "struct VoiceInfo")));
    if (!voice) return voice.failure();
    voices.push_back(std::move(voice).value());
  }
  return voices;
}

Task<ServerStatus> tts_health(const AppHandle& app, const HttpClient& client) {
  ServerStatus status;
  if (auto failure = server_failure(app)) {
    status.message = std::move(failure);
    status.server_failed = true;
    co_return status;
  }
  HttpRequest request;
  request.url = server_url("/health");
  request.timeout = kHealthTimeout;
  Exchange reply = co_await exchange(app, client, std::move(request));
  if (!reply.head) {
    // With no head the exchange failed before any reply, and its error text becomes the message.
    status.message = reply.error.value_or(std::string(kUndecodableBody));
    co_return status;
  }
  json body = lenient_json(reply);
  if (reply.success()) {
    const json* ready = member(body, "ready");
    // A 2xx reply counts as ready unless it says otherwise: an unparseable body, {} or "ready":
    // "yes" all read as ready, and only "ready": false does not.
    status.server_ready = ready && ready->is_boolean() ? ready->get<bool>() : true;
    if (const json* device = member(body, "device"); device && device->is_string())
      status.device = device->get<std::string>();
    co_return status;
  }
  const json* message = member(body, "message");
  // A non-2xx reply gives the server's own message string, else "HTTP " followed by
  // http_status_text of the status.
  status.message = message && message->is_string() ? message->get<std::string>()
                                                   : "HTTP " + http_status_text(reply.head->status);
  co_return status;
}

Task<Result<std::vector<VoiceInfo>>> tts_list_voices(const AppHandle& app, const std::string& token,
                                                     const HttpClient& client) {
  HttpRequest request;
  request.url = server_url("/api/voices");
  request.headers.push_back(bearer_header(token));
  request.timeout = kVoicesTimeout;
  Exchange reply = co_await exchange(app, client, std::move(request));
  // exchange sets error whenever it stores no head, so error is present here.
  if (!reply.head) co_return fail("HTTP request list voices failed: " + *reply.error);
  if (!reply.success()) {
    // An error status shows the body through lossy_utf8, or nothing if the body broke off.
    std::string text = reply.error ? "" : lossy_utf8(reply.body);
    co_return fail("Server returned error " + http_status_text(reply.head->status) + ": " + text);
  }
  // A 2xx body that broke off and a body that parse_voice_list refuses both report the same fixed
  // text, not the parser's own message.
  if (reply.error) co_return fail("JSON parsing failed: " + std::string(kUndecodableBody));
  auto voices = parse_voice_list(reply.body);
  if (!voices) co_return fail("JSON parsing failed: " + std::string(kUndecodableBody));
  co_return std::move(voices).value();
}

}  // namespace sorelvian
