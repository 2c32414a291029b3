/*
 * Runs the program's HTTP exchanges through libcurl. create sets curl up once per process and
 * builds a share handle through which every easy handle reuses connections, DNS answers and TLS
 * sessions, each kind of shared data guarded by its own mutex. stream makes a fresh easy handle
 * per request and routes curl's header and body callbacks through an Exchange. The Exchange keeps
 * the current Location, asks on_redirect about each redirection curl is about to follow, and hands
 * the final head over once, before the first body chunk. After the transfer, the result is chosen
 * from curl's code, whether a handler stopped it, and whether the head had arrived; fetch is
 * stream with a handler that gathers the body.
 */
#include "support/http_client.h"

#include <curl/curl.h>

#include <strings.h>
#include <sys/socket.h>

#include <array>
#include <map>
#include <mutex>

#include "support/url.h"

namespace sorelvian {

// The share's lock callbacks receive a raw pointer to this Pool, so it must outlive every easy
// handle using the share; HttpClient copies hold it through a shared_ptr for that reason.
struct HttpClient::Pool {
  CURLSH* share = nullptr;
  // One mutex per curl_lock_data value, indexed directly by that value.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ~Pool() {
    // share stays null when curl_share_init failed in create, and the Pool is then destroyed with
    // it unset.
    if (share) curl_share_cleanup(share);
  }
};

namespace {

// The access kind is ignored: shared and exclusive requests both take the same exclusive mutex.
void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* pool) {
  static_cast<HttpClient::Pool*>(pool)->locks[data].lock();
}
void unlock_share(CURL*, curl_lock_data data, void* pool) {
  static_cast<HttpClient::Pool*>(pool)->locks[data].unlock();
}

// Per-request state on stream's stack, passed to both callbacks as user data; the handler pointers
// stay valid because stream does not return before curl_easy_perform has.
struct Exchange {
  const HeadHandler* on_head;
  const ChunkHandler* on_chunk;
  const std::function<bool(const std::string&)>* on_redirect;
  CURL* easy;
  bool head_delivered = false;
  bool stopped_by_handler = false;
  // The first Location of the current header block, as curl takes the first.
  std::optional<std::string> location;
  HttpResponseHead head;

  // head_delivered is set before on_head runs, so the handler runs at most once. A refusal returns
  // false here, and the callback that called it returns 0, which aborts the transfer.
  bool deliver_head() {
    if (head_delivered) return true;
    head_delivered = true;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &head.status);
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // curl reports -1 when the length is unknown, and content_length is then left empty.
    if (length >= 0) head.content_length = static_cast<std::uint64_t>(length);
    // An empty std::function, such as the nullptr that fetch passes, means no handler and accepts
    // the head.
    if (*on_head && !(*on_head)(head)) {
      stopped_by_handler = true;
      return false;
    }
    return true;
  }

  // Whether the redirection that the ended header block asks for may be followed; curl
  // follows it only after this callback has returned.
  bool redirect_allowed() {
    // Called only when read_header has seen a Location, so *location below is set.
    if (!*on_redirect) return true;
    char* current = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current);
    // The Location is resolved against the address of the reply that asked for it; when resolving
    // fails, the Location is passed as sent.
    auto target = resolve_url(current ? current : "", *location);
    if ((*on_redirect)(target.value_or(*location))) return true;
    stopped_by_handler = true;
    return false;
  }
};

// A header's value as curl copies it: ASCII blanks and the line end cut off both ends.
std::string_view header_value(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  // The length runs from the first to the last non-blank byte inclusive: for " /a\r\n", first is 1
  // and last is 2, giving "/a".
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The head goes to the caller as soon as the final reply's header block has ended: not for
// interim replies, nor for redirections that curl follows, which are put to on_redirect.
size_t read_header(char* data, size_t size, size_t count, void* user) {
  // curl calls this once per header line: the status line, each field, then the blank line that
  // ends the block.
  auto& exchange = *static_cast<Exchange*>(user);
  const size_t bytes = size * count;
  std::string_view line(data, bytes);
  if (line.rfind("HTTP/", 0) == 0) {
    // A status line opens a new block (an interim reply or a redirection hop), so an earlier
    // block's Location no longer applies.
    exchange.location.reset();
  } else if (line.size() > 9 && strncasecmp(line.data(), "location:", 9) == 0) {
    // curl ignores an empty Location.
    if (auto value = header_value(line.substr(9)); !value.empty() && !exchange.location)
      exchange.location = std::string(value);
  } else if (line == "\r\n" || line == "\n") {
    // At the blank line, the code curl reports belongs to the block that just ended.
    long status = 0;
    curl_easy_getinfo(exchange.easy, CURLINFO_RESPONSE_CODE, &status);
    const bool interim = status < 200;
    // A 3xx without a Location (a 304, say) is not followed by curl, so it counts as the final
    // reply.
    const bool followed = status >= 300 && status < 400 && exchange.location;
    // Returning 0 makes curl abort; stopped_by_handler then turns that abort into a success in
    // stream.
    if (followed) return exchange.redirect_allowed() ? bytes : 0;
    if (!interim && !exchange.deliver_head()) return 0;
  }
  return bytes;
}

// The head goes out before the first chunk. An empty body never calls this function, which is why
// stream delivers the head itself after success.
size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const size_t bytes = size * count;
  if (!exchange.deliver_head()) return 0;
  if (*exchange.on_chunk && !(*exchange.on_chunk)(std::string_view(data, bytes))) {
    exchange.stopped_by_handler = true;
    return 0;
  }
  return bytes;
}

// Built once on first use; the initialisation of a function-local static is thread-safe in C++.
const std::map<long, const char*>& reason_phrases() {
  static const std::map<long, const char*> phrases = {{100, "Continue"},
                                                      {101, "Switching Protocols"},
                                                      {200, "OK"},
                                                      {201, "Created"},
                                                      {202, "Accepted"},
                                                      {203, "Non Authoritative Information"},
                                                      {204, "No Content"},
                                                      {205, "Reset Content"},
                                                      {206, "Partial Content"},
                                                      {300, "Multiple Choices"},
                                                      {301, "Moved Permanently"},
                                                      {302, "Found"},
                                                      {303, "See Other"},
                                                      {304, "Not Modified"},
                                                      {307, "Temporary Redirect"},
                                                      {308, "Permanent Redirect"},
                                                      {400, "Bad Request"},
                                                      {401, "Unauthorized"},
                                                      {402, "Payment Required"},
                                                      {403, "Forbidden"},
                                                      {404, "Not Found"},
                                                      {405, "Method Not Allowed"},
                                                      {406, "Not Acceptable"},
                                                      {407, "Proxy Authentication Required"},
                                                      {408, "Request Timeout"},
                                                      {409, "Conflict"},
                                                      {410, "Gone"},
                                                      {411, "Length Required"},
                                                      {412, "Precondition Failed"},
                                                      {413, "Payload Too Large"},
                                                      {414, "URI Too Long"},
                                                      {415, "Unsupported Media Type"},
                                                      {416, "Range Not Satisfiable"},
                                                      {417, "Expectation Failed"},
                                                      {418, "I'm a teapot"},
                                                      {421, "Misdirected Request"},
                                                      {422, "Unprocessable Entity"},
                                                      {423, "Locked"},
                                                      {424, "Failed Dependency"},
                                                      {426, "Upgrade Required"},
                                                      {428, "Precondition Required"},
                                                      {429, "Too Many Requests"},
                                                      {431, "Request Header Fields Too Large"},
                                                      {451, "Unavailable For Legal Reasons"},
                                                      {500, "Internal Server Error"},
                                                      {501, "Not Implemented"},
                                                      {502, "Bad Gateway"},
                                                      {503, "Service Unavailable"},
                                                      {504, "Gateway Timeout"},
                                                      {505, "HTTP Version Not Supported"},
                                                      {506, "Variant Also Negotiates"},
                                                      {507, "Insufficient Storage"},
                                                      {508, "Loop Detected"},
                                                      {510, "Not Extended"},
                                                      {511, "Network Authentication Required"}};
  return phrases;
}

// A server that cannot be reached or does not answer in time keeps the bare sending text,
// which callers and the page recognise.
bool unreachable(CURLcode code) {
  // These three codes mean no reply came at all. stream then leaves its error text without curl's
  // cause.
  return code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT ||
         code == CURLE_OPERATION_TIMEDOUT;
}

// A reply longer than its Content-Length leaves its rest on the connection, and the next
// request there would read that as its own reply ("Unsupported protocol"). Nothing may be
// waiting on a connection whose exchange has ended, so one where something is was spoken to
// wrongly: it is shut down, and curl, finding it dead at the next use, connects afresh.
void retire_if_unquiet(CURL* easy) {
  // A failed query or no active socket leaves the connection alone.
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
      socket == CURL_SOCKET_BAD)
    return;
  char byte;
  // The peek neither consumes nor blocks. Only bytes actually waiting trigger the shutdown; a
  // closed peer (0) or an empty socket (-1) does not. shutdown leaves the descriptor to curl,
  // which still owns it.
  if (::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) ::shutdown(socket, SHUT_RDWR);
}

}  // namespace

std::string http_status_text(long status) {
  // For example, 404 gives "404 Not Found" and 299 gives "299 <unknown status code>".
  auto found = reason_phrases().find(status);
  return std::to_string(status) + " " +
         (found == reason_phrases().end() ? "<unknown status code>" : found->second);
}

Result<HttpClient> HttpClient::create() {
  // The static runs curl_global_init once per process and keeps its result, so a failed start
  // makes every later create fail the same way.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return fail(curl_easy_strerror(global));
  // The Pool is heap-allocated before the share exists, so the pointer given as USERDATA stays
  // valid when the shared_ptr moves into the client.
  auto pool = std::make_shared<Pool>();
  pool->share = curl_share_init();
  if (!pool->share) return fail("libcurl could not create a connection pool");
  curl_share_setopt(pool->share, CURLSHOPT_LOCKFUNC, lock_share);
  curl_share_setopt(pool->share, CURLSHOPT_UNLOCKFUNC, unlock_share);
  curl_share_setopt(pool->share, CURLSHOPT_USERDATA, pool.get());
  // Sharing connections across easy handles lets requests on different pool threads reuse each
  // other's open connections.
  curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  return HttpClient(std::move(pool));
}

Result<HttpResponseHead> HttpClient::stream(const HttpRequest& request, const HeadHandler& on_head,
                                            const ChunkHandler& on_chunk) const {
  // A new handle per call: nothing carries over between requests except what the share holds.
  CURL* easy = curl_easy_init();
  if (!easy) return fail("error sending request for url (" + request.url + ")");
  Exchange exchange{&on_head, &on_chunk, &request.on_redirect, easy};

  curl_easy_setopt(easy, CURLOPT_SHARE, pool_->share);
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  // Idle connections older than 90 seconds are not reused.
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, 90L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, request.protocols.c_str());
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, request.redirect_protocols.c_str());
  // Keeps curl from using signals for its time-outs, which callers on many threads need.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(request.connect_timeout.count()));
  if (request.low_speed_limit) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_limit->bytes_per_second);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(request.low_speed_limit->period.count()));
  }
  // Bodies are handed over as they are; no transfer decoding is asked for.
  if (request.receive_buffer_bytes)
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, *request.receive_buffer_bytes);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, read_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
  if (request.timeout) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(request.timeout->count()));
  // NOBODY makes curl send HEAD; any other method besides GET is sent as a custom verb.
  if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // curl does not copy POSTFIELDS here: the bytes stay in request.body until the transfer ends.
    // The explicit size stops curl from measuring the body with strlen.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body->size()));
  }
  // The header list must live until the transfer ends; it is freed after curl_easy_perform on
  // every path.
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers)
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  // curl would otherwise wait for "100 Continue" before sending larger bodies.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

  // Blocks until the exchange ends, fails, or is stopped by a callback.
  CURLcode code = curl_easy_perform(easy);
  // Only a completed exchange is checked; its connection is then back in the shared pool.
  if (code == CURLE_OK) retire_if_unquiet(easy);
  Result<HttpResponseHead> outcome = HttpResponseHead{};
  // When on_redirect refused, the final head never came, so the result is a head with status 0 and
  // no length.
  if (code == CURLE_OK || exchange.stopped_by_handler) {
    if (code == CURLE_OK) exchange.deliver_head();  // an empty body still has a head
    outcome = exchange.head;
  } else if (!exchange.head_delivered) {
    std::string text = "error sending request for url (" + request.url + ")";
    if (!unreachable(code)) text += std::string(": ") + curl_easy_strerror(code);
    outcome = fail(std::move(text));
  } else {
    outcome = fail(curl_easy_strerror(code));
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  return outcome;
}

Result<HttpResponse> HttpClient::fetch(const HttpRequest& request) const {
  HttpResponse response;
  // nullptr makes an empty HeadHandler, so every final head is accepted.
  auto head = stream(request, nullptr, [&](std::string_view chunk) {
    response.body.append(chunk);
    return true;
  });
  if (!head) return head.failure();
  response.head = *head;
  return response;
}

bool reply_head_arrived(bool head_seen, const std::string& client_error) {
  // For example, "Transferred a partial file" counts as arrived even with head_seen false, while
  // "error sending request for url (...)" counts only when head_seen is true.
  return head_seen || !client_error.starts_with("error sending request");
}

}  // namespace sorelvian
