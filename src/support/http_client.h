#pragma once

// The program's one HTTP client: libcurl with a shared connection pool whose idle
// connections are kept 90 s. It speaks HTTP and HTTPS only and follows at most 10
// redirections. Connecting may take 30 s unless a request says otherwise; beyond that no
// default time-outs: each request sets its own, covering the whole exchange, the body
// included. Calls block; tasks run them on the blocking pool.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

namespace sorelvian {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // Covers connecting, the reply and reading the whole body; none when absent.
  std::optional<std::chrono::milliseconds> timeout;
  // How long connecting may take (a shorter timeout above wins).
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  // Ends an exchange that stalls: fewer than bytes_per_second on average over a whole
  // period, waiting for the reply included. None: a slow peer is waited for.
  struct LowSpeedLimit {
    long bytes_per_second = 1;
    std::chrono::seconds period{60};
  };
  std::optional<LowSpeedLimit> low_speed_limit;
  // How much of the body libcurl takes from the socket at a time (its own default, 16 KiB,
  // when absent); a chunk handed over is at most this large.
  std::optional<long> receive_buffer_bytes;
  // The schemes libcurl may speak, for the request itself and for the redirections it
  // follows (a comma-separated list of its protocol names). The program speaks nothing but
  // HTTP; a caller may narrow this further.
  std::string protocols = "http,https";
  std::string redirect_protocols = "http,https";
  // Asked with the absolute address of each redirection before it is followed (with the
  // Location as sent when it cannot be resolved); returning false stops the exchange there.
  // None: every redirection within the limit is followed.
  std::function<bool(const std::string&)> on_redirect;
};

struct HttpResponseHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;
};

struct HttpResponse {
  HttpResponseHead head;
  std::string body;
};

// Called once when the final reply's head has arrived, before any of its body; returning
// false stops the exchange.
using HeadHandler = std::function<bool(const HttpResponseHead&)>;
// Called for each body chunk as it arrives; returning false stops the exchange.
using ChunkHandler = std::function<bool(std::string_view)>;

// "404 Not Found", "503 Service Unavailable", or the code and "<unknown status code>".
std::string http_status_text(long status);

class HttpClient {
 public:
  static Result<HttpClient> create();

  // Sends the request and streams the reply. When no final reply head arrived, fails with
  // "error sending request for url (URL)", followed by ": " and libcurl's name for the cause
  // unless the server could not be reached or did not answer in time. When the body broke
  // off, fails with libcurl's name for the cause ("Transferred a partial file"). A handler
  // that stops the exchange is no failure.
  Result<HttpResponseHead> stream(const HttpRequest& request, const HeadHandler& on_head,
                                  const ChunkHandler& on_chunk) const;

  // Sends the request and reads the whole body.
  Result<HttpResponse> fetch(const HttpRequest& request) const;

  struct Pool;

 private:
  explicit HttpClient(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}
  // Copies are handles to the same pool.
  std::shared_ptr<Pool> pool_;
};

// Whether an exchange that failed had its reply head: the HTTP client hands the head over
// with the first body chunk, and tells a body that broke off before it by its failure text.
bool reply_head_arrived(bool head_seen, const std::string& client_error);

}  // namespace sorelvian
