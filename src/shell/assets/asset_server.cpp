#include "shell/assets/asset_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <list>
#include <optional>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "shell/assets/asset_http.h"
#include "support/runtime.h"
#include "support/secure_random.h"

namespace sorelvian {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxRequestHead = 16 * 1024;
constexpr std::size_t kMaxConnections = 64;
// A paused player stops reading, or sends nothing between two requests; its connection is
// dropped after this and it reconnects with a range when it plays on.
constexpr auto kIdleTimeout = std::chrono::seconds(60);

bool same_secret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < secret.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return difference == 0;
}

std::string content_type_for(const std::string& path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".wav", "audio/wav"},         {".mp3", "audio/mpeg"},
      {".flac", "audio/flac"},       {".ogg", "audio/ogg"},
      {".opus", "audio/ogg"},        {".m4a", "audio/mp4"},
      {".aac", "audio/aac"},         {".webm", "audio/webm"},
      {".json", "application/json"}, {".txt", "text/plain; charset=utf-8"},
      {".png", "image/png"},         {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},       {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"}};
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [extension, type] : kTypes)
    if (lower.size() >= extension.size() &&
        lower.compare(lower.size() - extension.size(), extension.size(), extension) == 0)
      return std::string(type);
  return "application/octet-stream";
}

// The path of the file an open descriptor refers to, as the kernel knows it.
std::filesystem::path opened_path(int fd) {
  std::error_code error;
  auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  return error ? std::filesystem::path() : target;
}

// O_NONBLOCK was there only so that open() could not wait; the file is read as a plain file.
bool make_blocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

struct Connection {
  tcp::socket socket;
  asio::steady_timer deadline;
  // Set once a request head carried the secret, which only the page knows.
  bool proven = false;

  explicit Connection(asio::io_context& io) : socket(io), deadline(io) {}
  void expire_after(Clock::duration wait) { deadline.expires_after(wait); }
  void end() {
    std::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    deadline.cancel();
  }
};

}  // namespace

struct AssetServer::State {
  AssetServerOptions options;
  std::string secret = random_hex(32);
  // Separates the parts of an answer to several ranges.
  std::string boundary = random_hex(16);
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  std::uint16_t port = 0;
  // The open connections, oldest first; touched on the server's thread only.
  std::list<std::shared_ptr<Connection>> connections;
  std::atomic<std::uint64_t> file_bytes_read{0};

  explicit State(AssetServerOptions given) : options(std::move(given)) {}

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
};

namespace {

using State = AssetServer::State;

// How an answer goes out.
struct Reply {
  bool keep_alive = false;
  // HEAD: the headers that GET would get, without the body, also for a refusal.
  bool head_only = false;
};

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 416:
      return "Range Not Satisfiable";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return "Internal Server Error";
  }
}

// The head of every answer: the page's origin may read it.
std::string response_head(const State& state, int status, bool keep_alive) {
  std::string head =
      "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) + "\r\n";
  head += "Access-Control-Allow-Origin: " + state.options.page_origin + "\r\n";
  head += "Access-Control-Expose-Headers: Accept-Ranges, Content-Length, Content-Range\r\n";
  head += "X-Content-Type-Options: nosniff\r\n";
  head += "Cache-Control: no-cache\r\n";
  head += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  return head;
}

Task<bool> write_all(Connection& connection, const void* data, std::size_t size) {
  std::error_code error;
  connection.expire_after(kIdleTimeout);
  co_await asio::async_write(connection.socket, asio::buffer(data, size),
                             asio::redirect_error(asio::use_awaitable, error));
  co_return !error;
}

// An answer that is only a status; true when the connection may go on after it.
Task<bool> send_status(const State& state, Connection& connection, int status, Reply reply,
                       const std::string& extra_headers = {}) {
  std::string body(reason_phrase(status));
  std::string message =
      response_head(state, status, reply.keep_alive) + extra_headers +
      "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n";
  if (!reply.head_only) message += body;
  co_return co_await write_all(connection, message.data(), message.size()) && reply.keep_alive;
}

// What follows "/SECRET/" in the target; nullopt when the target does not carry the secret.
std::optional<std::string_view> after_secret(const State& state, std::string_view target) {
  const std::size_t size = state.secret.size();
  if (target.size() < size + 2 || target.front() != '/' || target[size + 1] != '/' ||
      !same_secret(target.substr(1, size), state.secret))
    return std::nullopt;
  return target.substr(size + 2);
}

// The requested file's path, or the status that refuses it.
std::variant<std::filesystem::path, int> locate(const State& state, const AssetRequest& request) {
  if (request.host != state.host()) return 403;
  // A browser names the origin of whoever asks from another page; only the program's page
  // may read the user's files.
  if (request.origin && *request.origin != state.options.page_origin) return 403;
  auto rest = after_secret(state, request.target);
  if (!rest) return 403;
  auto decoded = percent_decode(rest->substr(0, rest->find('?')));
  if (!decoded) return 400;
  auto resolved = state.options.scope.resolve(*decoded);
  if (auto* refusal = std::get_if<AssetRefusal>(&resolved))
    return *refusal == AssetRefusal::NotFound ? 404 : 403;
  return std::get<std::filesystem::path>(resolved);
}

// Streams the bytes of the file from the offset in chunks; false when the connection must end.
Task<bool> send_file_bytes(State& state, Connection& connection, int fd, std::uint64_t offset,
                           std::uint64_t length) {
  std::vector<char> chunk(
      std::min<std::uint64_t>(state.options.chunk_size, std::max<std::uint64_t>(length, 1)));
  while (length > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length));
    ssize_t got = ::pread(fd, chunk.data(), want, static_cast<off_t>(offset));
    // A file that shrank under us cannot keep its promised length: end the connection.
    if (got <= 0) co_return false;
    state.file_bytes_read += static_cast<std::uint64_t>(got);
    if (!co_await write_all(connection, chunk.data(), static_cast<std::size_t>(got)))
      co_return false;
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::uint64_t>(got);
  }
  co_return true;
}

// Answers one request; false when the connection must end.
Task<bool> answer(State& state, Connection& connection, const AssetRequest& request) {
  const bool keep_alive = request.keep_alive;
  const bool head_only = request.method == "HEAD";
  const Reply reply{keep_alive, head_only};
  // A body on GET or HEAD would leave the next request's start unknown.
  if (request.has_body) {
    co_await send_status(state, connection, 400, {false, head_only});
    co_return false;
  }
  const bool preflight = request.method == "OPTIONS";
  if (request.method != "GET" && !head_only && !preflight)
    co_return co_await send_status(state, connection, 405, reply, "Allow: GET, HEAD, OPTIONS\r\n");

  auto located = locate(state, request);
  if (auto* status = std::get_if<int>(&located))
    co_return co_await send_status(state, connection, *status, reply);
  // The page asks before it sends a Range header of several ranges, which is not one of the
  // headers a page may send to another origin unasked. The answer holds nothing of the file.
  if (preflight) {
    std::string head = response_head(state, 204, keep_alive) +
                       "Access-Control-Allow-Methods: GET, HEAD\r\n"
                       "Access-Control-Allow-Headers: Range\r\n"
                       "Access-Control-Max-Age: 600\r\n\r\n";
    co_return co_await write_all(connection, head.data(), head.size()) && keep_alive;
  }
  const auto& path = std::get<std::filesystem::path>(located);

  // The file may have been swapped since the scope check. Opened without O_NONBLOCK, a pipe
  // would hold the server's thread in open() until a writer came; only a regular file is
  // served, as the scope promised.
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat info {};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      !make_blocking(file.get()))
    co_return co_await send_status(state, connection, 404, reply);
  // A folder on the way swapped for a link after the scope check must not lead elsewhere.
  if (opened_path(file.get()) != path)
    co_return co_await send_status(state, connection, 403, reply);
  const auto size = static_cast<std::uint64_t>(info.st_size);

  RangeChoice range = choose_range(request.range, size);
  if (std::holds_alternative<Unsatisfiable>(range))
    co_return co_await send_status(state, connection, 416, reply,
                                   "Content-Range: bytes */" + std::to_string(size) + "\r\n");

  const std::string type = content_type_for(path.string());
  auto content_range = [size](const ByteRange& part) {
    return "Content-Range: bytes " + std::to_string(part.first) + "-" + std::to_string(part.last) +
           "/" + std::to_string(size) + "\r\n";
  };
  auto tail = [](std::uint64_t length) {
    return "Accept-Ranges: bytes\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  };

  if (auto* parts = std::get_if<ByteRanges>(&range)) {
    // The heads of the parts are known before any byte is read, so the whole length is too.
    std::vector<std::string> part_heads;
    std::uint64_t length = 0;
    // Each part's head starts with the line end of the part before it.
    for (const auto& part : *parts) {
      part_heads.push_back((part_heads.empty() ? "--" : "\r\n--") + state.boundary +
                           "\r\nContent-Type: " + type + "\r\n" + content_range(part) + "\r\n");
      length += part_heads.back().size() + (part.last - part.first + 1);
    }
    const std::string closing = "\r\n--" + state.boundary + "--\r\n";
    length += closing.size();
    std::string head = response_head(state, 206, keep_alive) +
                       "Content-Type: multipart/byteranges; boundary=" + state.boundary + "\r\n" +
                       tail(length);
    if (!co_await write_all(connection, head.data(), head.size())) co_return false;
    if (head_only) co_return keep_alive;
    for (std::size_t i = 0; i < parts->size(); ++i) {
      const ByteRange& part = (*parts)[i];
      if (!co_await write_all(connection, part_heads[i].data(), part_heads[i].size()) ||
          !co_await send_file_bytes(state, connection, file.get(), part.first,
                                    part.last - part.first + 1))
        co_return false;
    }
    if (!co_await write_all(connection, closing.data(), closing.size())) co_return false;
    co_return keep_alive;
  }

  std::uint64_t first = 0;
  std::uint64_t length = size;
  std::string head;
  if (auto* part = std::get_if<ByteRange>(&range)) {
    first = part->first;
    length = part->last - part->first + 1;
    head = response_head(state, 206, keep_alive) + content_range(*part);
  } else {
    head = response_head(state, 200, keep_alive);
  }
  head += "Content-Type: " + type + "\r\n" + tail(length);
  if (!co_await write_all(connection, head.data(), head.size())) co_return false;
  if (head_only) co_return keep_alive;
  if (!co_await send_file_bytes(state, connection, file.get(), first, length)) co_return false;
  co_return keep_alive;
}

Task<void> watch_deadline(std::shared_ptr<Connection> connection) {
  while (connection->socket.is_open()) {
    std::error_code error;
    co_await connection->deadline.async_wait(asio::redirect_error(asio::use_awaitable, error));
    if (connection->deadline.expiry() <= Clock::now()) {
      connection->socket.close(error);
      co_return;
    }
  }
}

Task<void> serve(State& state, std::shared_ptr<Connection> connection) {
  std::string buffer;
  for (;;) {
    std::error_code error;
    // Only the page's own connections may wait as long as keep-alive allows for the next
    // request; once it starts, or on any other connection, the head has its own deadline.
    if (connection->proven && buffer.empty()) {
      connection->expire_after(kIdleTimeout);
      co_await connection->socket.async_wait(tcp::socket::wait_read,
                                             asio::redirect_error(asio::use_awaitable, error));
      if (error) break;
    }
    connection->expire_after(state.options.head_timeout);
    std::size_t head_size = co_await asio::async_read_until(
        connection->socket, asio::dynamic_buffer(buffer, kMaxRequestHead), "\r\n\r\n",
        asio::redirect_error(asio::use_awaitable, error));
    if (error) {
      if (error == asio::error::not_found) co_await send_status(state, *connection, 431, {});
      break;
    }
    auto request = parse_request_head(std::string_view(buffer).substr(0, head_size));
    buffer.erase(0, head_size);
    if (!request) {
      co_await send_status(state, *connection, 400, {});
      break;
    }
    if (after_secret(state, request->target)) connection->proven = true;
    if (!co_await answer(state, *connection, *request)) break;
  }
  connection->end();
}

// Whether a new connection may be kept. Anything on the machine can connect, but only the page
// knows the secret. A connection that has not yet sent a head with it is closed at the head
// deadline, and when the server is full the oldest such connection is closed to make room, so
// connections that send nothing can neither hold the server nor keep the page's new ones out.
// A connection that has proven the secret keeps its place; only when all places are held by
// such connections is the newcomer turned away.
bool make_room(State& state) {
  if (state.connections.size() < kMaxConnections) return true;
  auto stranger = std::find_if(state.connections.begin(), state.connections.end(),
                               [](const auto& connection) { return !connection->proven; });
  if (stranger == state.connections.end()) return false;
  (*stranger)->end();
  state.connections.erase(stranger);
  return true;
}

Task<void> accept_loop(State& state) {
  for (;;) {
    auto connection = std::make_shared<Connection>(state.io);
    std::error_code error;
    co_await state.acceptor.async_accept(connection->socket,
                                         asio::redirect_error(asio::use_awaitable, error));
    if (error == asio::error::operation_aborted) co_return;
    if (error) continue;
    if (!make_room(state)) {
      connection->socket.close(error);
      continue;
    }
    ::fcntl(connection->socket.native_handle(), F_SETFD, FD_CLOEXEC);
    // Heads and chunks go out as soon as they are written, not after the peer's delayed ack.
    connection->socket.set_option(tcp::no_delay(true), error);
    state.connections.push_back(connection);
    asio::co_spawn(state.io, watch_deadline(connection), asio::detached);
    // A connection closed by make_room is already gone from the list; removing it is harmless.
    asio::co_spawn(state.io, serve(state, connection), [&state, connection](std::exception_ptr) {
      state.connections.remove(connection);
    });
  }
}

}  // namespace

AssetServer::AssetServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<AssetServer>> AssetServer::start(AssetServerOptions options) {
  auto state = std::make_unique<State>(std::move(options));
  std::error_code error;
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  state->acceptor.open(endpoint.protocol(), error);
  // Asio opens its sockets without close-on-exec; no child of the program may hold this one.
  if (!error) ::fcntl(state->acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
  if (!error) state->acceptor.bind(endpoint, error);
  if (!error) state->acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return fail("the asset server cannot listen on 127.0.0.1: " + error.message());
  state->port = state->acceptor.local_endpoint().port();

  State& running = *state;
  asio::co_spawn(running.io, accept_loop(running), asio::detached);
  running.thread = std::thread([&running] {
    pthread_setname_np(pthread_self(), "asset-server");
    running.io.run();
  });
  return std::unique_ptr<AssetServer>(new AssetServer(std::move(state)));
}

AssetServer::~AssetServer() {
  state_->io.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

std::uint16_t AssetServer::port() const {
  return state_->port;
}

std::string AssetServer::host() const {
  return state_->host();
}

std::string AssetServer::origin() const {
  return "http://" + state_->host() + "/" + state_->secret;
}

std::uint64_t AssetServer::file_bytes_read() const {
  return state_->file_bytes_read.load();
}

}  // namespace sorelvian
