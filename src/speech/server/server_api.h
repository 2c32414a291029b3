#pragma once

// The local speech server's address, and the two commands through which the page follows it:
// its health and the voices it offers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "support/http_client.h"
#include "support/result.h"
#include "support/runtime.h"

namespace sorelvian {

// Fixed on both sides; the server is never told its port.
constexpr std::uint16_t kServerPort = 7787;

// "http://127.0.0.1:7787" followed by the path.
std::string server_url(std::string_view path);

// The header that every request but the health check carries.
std::pair<std::string, std::string> bearer_header(const std::string& token);

struct ServerStatus {
  bool server_ready = false;
  std::optional<std::string> device;
  std::optional<std::string> message;
  // The server is no longer started again (its restarts are used up); `message` says why.
  bool server_failed = false;
};

// Absent optional fields are left out, and `server_failed` unless it is true.
nlohmann::ordered_json to_json(const ServerStatus& status);

struct VoiceInfo {
  std::string id;
  std::string name;
  std::string details;
  bool has_rvc = false;
  std::optional<std::string> type;
  bool operator==(const VoiceInfo&) const = default;
};

// `type` is written as null when absent.
nlohmann::ordered_json to_json(const VoiceInfo& voice);

// A JSON array of voices, each an object (id, name, details, has_rvc required; type a string,
// null or absent; other members skipped; no member twice) or an array of exactly those five
// values. Whitespace may surround the array; nothing may follow it.
Result<std::vector<VoiceInfo>> parse_voice_list(std::string_view body);

// The server's health as the page sees it; never fails. Once the program has given up on the
// server, that failure, without asking the port (nothing of ours listens there).
Task<ServerStatus> tts_health(const AppHandle& app, const HttpClient& client);

// The voices the server offers, in its order.
Task<Result<std::vector<VoiceInfo>>> tts_list_voices(const AppHandle& app, const std::string& token,
                                                     const HttpClient& client);

}  // namespace sorelvian
