/*
 * Drives a live AssetServer over real loopback sockets. Each test starts the server with the
 * temporary home as its scope, writes files inside it or in a folder beside it, and sends
 * hand-written HTTP requests through RawClient, which reads back the status, the headers and a
 * body of Content-Length bytes. A request names a file by its whole absolute path,
 * percent-encoded, after the secret path taken from the server's origin. The cases cover whole
 * files and byte ranges, refusal of paths, hosts and origins out of bounds, kept-alive
 * connections, multipart answers, streaming without reading far ahead, head deadlines, and a pipe
 * swapped in during a request.
 */
#include "shell/assets/asset_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "eventually.h"
#include "percent_encoding.h"
#include "shell/assets/asset_http.h"
#include "temp_home.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using testing::percent_encode;
using testing::TempHome;
using testing::write_file;

// The origin the server is started with. Answers are expected to name it in
// Access-Control-Allow-Origin, and requests with any other named Origin get 403.
constexpr const char* kPageOrigin = "sorelvian://localhost";
// How long a client waits for the server before it calls it stuck: far beyond any answer.
using testing::kPatience;

// One parsed answer. The body stays empty for HEAD and for any answer read with head_only.
struct Response {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// A plain socket client: the requests here are ones a browser or curl would never send as
// written (raw "..", foreign Host headers), so it writes them byte for byte.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("connect failed");
    // A server that stops answering fails the test instead of hanging it.
    timeval patience{kPatience.count(), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  }
  ~RawClient() { ::close(fd_); }

  // Loops because write may take fewer bytes than asked. A zero or negative return throws.
  void send(const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
      ssize_t n = ::write(fd_, text.data() + sent, text.size() - sent);
      if (n <= 0) throw std::runtime_error("write failed");
      sent += static_cast<std::size_t>(n);
    }
  }

  // Reads one response whose body is Content-Length long (none for HEAD).
  Response read_response(bool head_only = false) {
    while (buffer_.find("\r\n\r\n") == std::string::npos) fill();
    // The head ends at the first blank line. Whatever follows it in buffer_ is body, or the start
    // of the next response, and it stays buffered for the next read.
    std::size_t head_end = buffer_.find("\r\n\r\n");
    Response response;
    std::string head = buffer_.substr(0, head_end);
    buffer_.erase(0, head_end + 4);
    // The status code is the three characters after "HTTP/1.1 ", which is nine characters long, so
    // "HTTP/1.1 206 Partial Content" gives 206.
    response.status = std::stoi(head.substr(9, 3));
    // Each header line starts after a CRLF, so the status line before the first CRLF is skipped.
    // The last line runs to the end of head because no CRLF follows it.
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos) {
      std::size_t end = head.find("\r\n", at + 2);
      std::string line = head.substr(at + 2, end == std::string::npos ? end : end - at - 2);
      std::size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Assumes one space after the colon, as in "Content-Length: 1000". A later header with the
      // same name replaces an earlier one.
      response.headers[name] = line.substr(colon + 2);
      at = end;
    }
    // A missing content-length reads as an empty string and makes stoul throw. Callers therefore
    // pass head_only for HEAD and for bodiless answers such as a 204.
    std::size_t length = head_only ? 0 : std::stoul(response.headers["content-length"]);
    while (buffer_.size() < length) fill();
    response.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return response;
  }

  // Reads at most count bytes of whatever comes.
  std::size_t read_some(std::size_t count) {
    // Makes a single read call, so it may return fewer than count bytes. Zero stands for end of
    // stream, an error or a timeout alike.
    std::string chunk(count, '\0');
    ssize_t n = ::read(fd_, chunk.data(), count);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  // Everything the server still sends until it ends the connection; nullopt when it keeps the
  // connection open past the client's patience.
  std::optional<std::string> read_to_end() {
    // Bytes already buffered by read_response come first.
    std::string rest = std::exchange(buffer_, {});
    char chunk[65536];
    for (;;) {
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n == 0) return rest;
      // With SO_RCVTIMEO set, a read that times out fails with EAGAIN. That means the server kept
      // the connection open, so the result is nullopt; any other error counts as an ended
      // connection and returns what came.
      if (n < 0) return errno == EAGAIN ? std::nullopt : std::optional(rest);
      rest.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  // Appends one read's worth of bytes to buffer_. An early close or a timeout throws
  // runtime_error, which the pipe test below counts as the server being stuck.
  void fill() {
    char chunk[65536];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n == 0) throw std::runtime_error("connection ended early");
    if (n < 0)
      throw std::runtime_error(errno == EAGAIN ? "no answer in time" : "connection broken");
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }

  int fd_ = -1;
  std::string buffer_;
};

class AssetServerTest : public ::testing::Test {
 protected:
  // Makes a second temporary folder next to the home, outside the server's scope, to hold files
  // the server must refuse, then starts the server.
  void SetUp() override {
    // Beside the temporary home, not in it: TMPDIR now points into the home.
    std::string pattern = (home_.root().parent_path() / "asset-outside-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    outside_ = pattern;
    start_server();
  }
  void TearDown() override { fs::remove_all(outside_); }

  // Starts the server anew, with its own head deadline unless one is given.
  void start_server(std::optional<std::chrono::milliseconds> head_timeout = std::nullopt) {
    // Drops any running server first, so that a restart with another head timeout leaves only one
    // running.
    server_.reset();
    // The scope is the temporary home alone. head_timeout keeps the server's default unless one is
    // given.
    AssetServerOptions options{AssetScope({home_.root()}), kPageOrigin};
    if (head_timeout) options.head_timeout = *head_timeout;
    auto started = AssetServer::start(std::move(options));
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
    // The secret path is the origin from its last slash on: an origin ending in /abc gives "/abc".
    secret_path_ = server_->origin().substr(server_->origin().rfind('/'));
  }

  // Sends no Connection: close, so the connection stays open for another request unless extra adds
  // that header.
  std::string get_head(const std::string& target, const std::string& extra = {}) const {
    return "GET " + target + " HTTP/1.1\r\nHost: " + server_->host() + "\r\n" + extra + "\r\n";
  }

  // The path part of the URL the page would use for a file.
  std::string target_for(const fs::path& file) const {
    // The whole absolute path is percent-encoded into one segment after the secret. The file is
    // still served with the query attached.
    return secret_path_ + "/" + percent_encode(file.string()) + "?t=1700000000000";
  }

  // Opens a fresh connection for each request and asks the server to close it after answering. A
  // HEAD answer is read without a body.
  Response request(const std::string& target, const std::string& extra = {},
                   const std::string& method = "GET") {
    RawClient client(server_->port());
    client.send(method + " " + target + " HTTP/1.1\r\nHost: " + server_->host() + "\r\n" + extra +
                "Connection: close\r\n\r\n");
    return client.read_response(method == "HEAD");
  }

  TempHome home_;
  fs::path outside_;
  std::unique_ptr<AssetServer> server_;
  std::string secret_path_;
};

// The bytes repeat only every 251 positions, because 31 and 251 share no factor, so a body taken
// from a wrong offset fails comparison unless the offsets differ by a multiple of 251. For
// example, byte 0 is 7, byte 1 is 38, and byte 8 is 255 mod 251 = 4.
std::string sample_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + 7) % 251);
  return bytes;
}

TEST_F(AssetServerTest, ServesAFileInTheScopeWholeAndByRange) {
  // A non-ASCII folder name and a space in the file name must survive percent-encoding and
  // decoding.
  fs::path file = home_.root() / "Documents" / "Sorelvian" / "Tập 1" / "a b.wav";
  std::string bytes = sample_bytes(1000);
  write_file(file, bytes);

  Response whole = request(target_for(file));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, bytes);
  EXPECT_EQ(whole.headers["content-type"], "audio/wav");
  EXPECT_EQ(whole.headers["accept-ranges"], "bytes");
  EXPECT_EQ(whole.headers["access-control-allow-origin"], kPageOrigin);

  Response head = request(target_for(file), {}, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-length"], "1000");
  EXPECT_TRUE(head.body.empty());

  struct Case {
    std::string range;
    int status;
    std::string content_range;
    std::string body;
  };
  // Sixty copies of 0- merge into one range, so the whole file goes out once, as a single 206
  // answer.
  std::string sixty_times_all = "bytes=0-";
  for (int i = 1; i < 60; ++i) sixty_times_all += ",0-";
  const Case cases[] = {
      {"bytes=10-19", 206, "bytes 10-19/1000", bytes.substr(10, 10)},
      {"bytes=990-", 206, "bytes 990-999/1000", bytes.substr(990)},
      {"bytes=-5", 206, "bytes 995-999/1000", bytes.substr(995)},
      {"bytes=900-5000", 206, "bytes 900-999/1000", bytes.substr(900)},
      {"bytes=-5000", 206, "bytes 0-999/1000", bytes},
      {"bytes=1000-", 416, "bytes */1000", ""},
      {"bytes=-0", 416, "bytes */1000", ""},
      // Ranges that overlap or touch go out as one: each byte once.
      {sixty_times_all, 206, "bytes 0-999/1000", bytes},
      {"bytes=0-9,10-19", 206, "bytes 0-19/1000", bytes.substr(0, 20)},
      // Parts past the end are left out; a range that cannot be read gets the whole file.
      {"bytes=5-6,1000-", 206, "bytes 5-6/1000", bytes.substr(5, 2)},
      {"bytes=1000-,2000-", 416, "bytes */1000", ""},
      {"bytes=0-1,20-10", 200, "", bytes},
      {"bytes=20-10", 200, "", bytes},
      {"items=0-1", 200, "", bytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    Response part = request(target_for(file), "Range: " + c.range + "\r\n");
    EXPECT_EQ(part.status, c.status);
    EXPECT_EQ(part.headers["content-range"], c.content_range);
    // A 416 answer carries no file bytes, so its body is not compared.
    if (c.status != 416) EXPECT_EQ(part.body, c.body);
  }
}

TEST_F(AssetServerTest, RefusesWhatLiesOutsideTheScopeOrIsNotAskedProperly) {
  fs::path inside = home_.root() / "a.wav";
  write_file(inside, "RIFF");
  fs::path secret_file = outside_ / "a.wav";
  write_file(secret_file, "private");
  fs::create_directories(home_.root() / "links");
  // A link inside the scope whose target lies outside it. Its case expects 403, so the check
  // follows where the link leads rather than where it sits.
  fs::create_symlink(secret_file, home_.root() / "links" / "out.wav");
  fs::create_directories(home_.root() / "Music");
  // A named pipe inside the scope. Opening it for reading would wait for a writer, yet its case
  // expects a prompt 404.
  ASSERT_EQ(::mkfifo((home_.root() / "pipe.wav").c_str(), 0600), 0);

  std::string raw_home = home_.root().string();
  // Same shape as a real secret path, a slash and 64 hex characters, but not this server's.
  std::string wrong_secret = "/" + std::string(64, '0') + "/" + percent_encode(inside.string());
  struct Case {
    std::string name;
    std::string target;
    std::string host;  // empty: the server's own
    int status;
  };
  // Refusals of scope, secret and Host come back as 403, a file that is absent or not regular as
  // 404, and a path that cannot be decoded as 400. "localhost" is refused as a Host even though it
  // names the same machine, so only the exact host the server reports passes.
  const Case cases[] = {
      {"outside the scope", target_for(secret_file), "", 403},
      {"raw dot-dot", secret_path_ + raw_home + "/../" + secret_file.filename().string(), "", 403},
      {"encoded dot-dot",
       secret_path_ + "/" + percent_encode(raw_home) + "%2F%2e%2e%2F" +
           percent_encode(outside_.filename().string()) + "%2Fa.wav",
       "", 403},
      {"symbolic link out of the scope", target_for(home_.root() / "links" / "out.wav"), "", 403},
      {"relative path", secret_path_ + "/a.wav", "", 403},
      {"Windows path", secret_path_ + "/C%3A%5CUsers%5Can%5Ca.wav", "", 403},
      {"wrong secret", wrong_secret, "", 403},
      {"no secret", "/" + percent_encode(inside.string()), "", 403},
      {"foreign Host", target_for(inside), "evil.example:80", 403},
      {"localhost as Host", target_for(inside), "localhost", 403},
      {"missing file", target_for(home_.root() / "nothing.wav"), "", 404},
      {"folder", target_for(home_.root() / "Music"), "", 404},
      {"named pipe", target_for(home_.root() / "pipe.wav"), "", 404},
      {"broken escape", secret_path_ + "/%2Fa%zz", "", 400},
      {"encoded NUL", secret_path_ + "/" + percent_encode(inside.string()) + "%00.txt", "", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server_->port());
    client.send("GET " + c.target + " HTTP/1.1\r\nHost: " +
                (c.host.empty() ? server_->host() : c.host) + "\r\nConnection: close\r\n\r\n");
    Response response = client.read_response();
    EXPECT_EQ(response.status, c.status);
    // Whatever the refusal, the body must never carry the contents of the file outside the scope.
    EXPECT_EQ(response.body.find("private"), std::string::npos);
  }

  Response post = request(target_for(inside), {}, "POST");
  // Only GET, HEAD and OPTIONS are served. Other methods get 405, with Allow listing the three.
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.headers["allow"], "GET, HEAD, OPTIONS");

  // The page's question before a request of several ranges is answered only with the secret.
  Response foreign = request(target_for(secret_file), {}, "OPTIONS");
  // An OPTIONS request for a path outside the scope is refused just like a GET.
  EXPECT_EQ(foreign.status, 403);
}

// An absent Origin is allowed. Both null and an origin that merely starts with the page's origin
// are refused, so the match is exact.
TEST_F(AssetServerTest, AnswersOnlyThePagesOriginOrNoneNamed) {
  fs::path inside = home_.root() / "a.wav";
  write_file(inside, "RIFF");
  const std::pair<std::string, int> cases[] = {
      {"", 200},
      {std::string("Origin: ") + kPageOrigin + "\r\n", 200},
      {"Origin: http://evil.example\r\n", 403},
      {"Origin: null\r\n", 403},
      {std::string("Origin: ") + kPageOrigin + ".evil.example\r\n", 403},
  };
  for (const auto& [origin, status] : cases) {
    RawClient client(server_->port());
    client.send(get_head(target_for(inside), origin + "Connection: close\r\n"));
    Response response = client.read_response();
    EXPECT_EQ(response.status, status) << origin;
    if (status != 200) EXPECT_EQ(response.body.find("RIFF"), std::string::npos) << origin;
  }
}

// Two range requests on one kept-alive connection. The second can be read only if the first
// answer's Content-Length matched its body exactly.
TEST_F(AssetServerTest, AnswersSeveralRequestsOnOneConnection) {
  fs::path file = home_.root() / "a.wav";
  write_file(file, sample_bytes(100));
  RawClient client(server_->port());
  for (const char* range : {"bytes=0-9", "bytes=50-"}) {
    client.send("GET " + target_for(file) + " HTTP/1.1\r\nHost: " + server_->host() +
                "\r\nRange: " + range + "\r\n\r\n");
    EXPECT_EQ(client.read_response().status, 206) << range;
  }
}

TEST_F(AssetServerTest, AnswersSeveralRangesAsOneMultipartBodyAndGoesOnAfterIt) {
  fs::path file = home_.root() / "a.wav";
  std::string bytes = sample_bytes(1000);
  write_file(file, bytes);
  RawClient client(server_->port());
  // Worked through over 1000 bytes: -3 is 997-999, and 12-15 lies inside 10-19 and merges into it.
  // 997-999 stays apart from 990-994 because of the gap 995-996, so three parts go out, in the
  // order each was first asked.
  client.send(get_head(target_for(file), "Range: bytes=990-994,10-19,-3,12-15\r\n"));
  Response parts = client.read_response();
  ASSERT_EQ(parts.status, 206);
  const std::string prefix = "multipart/byteranges; boundary=";
  ASSERT_EQ(parts.headers["content-type"].substr(0, prefix.size()), prefix);
  std::string boundary = parts.headers["content-type"].substr(prefix.size());
  // A multipart answer gives a Content-Range in each part, not in the head.
  EXPECT_TRUE(parts.headers["content-range"].empty());
  auto part = [&](const std::string& range, const std::string& body) {
    return "--" + boundary + "\r\nContent-Type: audio/wav\r\nContent-Range: bytes " + range +
           "\r\n\r\n" + body;
  };
  // In the order asked, a range inside another one served with it, and the length told is
  // the body's.
  EXPECT_EQ(parts.body, part("990-994/1000", bytes.substr(990, 5)) + "\r\n" +
                            part("10-19/1000", bytes.substr(10, 10)) + "\r\n" +
                            part("997-999/1000", bytes.substr(997)) + "\r\n--" + boundary +
                            "--\r\n");
  // The page's question before such a request, on the same connection.
  client.send("OPTIONS " + target_for(file) + " HTTP/1.1\r\nHost: " + server_->host() +
              "\r\nAccess-Control-Request-Headers: range\r\n\r\n");
  // A 204 has no body, so it is read with head_only.
  Response asked = client.read_response(true);
  EXPECT_EQ(asked.status, 204);
  EXPECT_EQ(asked.headers["access-control-allow-origin"], kPageOrigin);
  EXPECT_EQ(asked.headers["access-control-allow-headers"], "Range");
  // The connection serves the next request after it.
  client.send(get_head(target_for(file), "Range: bytes=0-3\r\n"));
  Response next = client.read_response();
  EXPECT_EQ(next.status, 206);
  EXPECT_EQ(next.body, bytes.substr(0, 4));
}

// kMaxRanges + 1 single bytes, from 0-0 up to kMaxRanges, all touching and so mergeable into one
// range, still get the whole file. The limit therefore counts ranges as asked, before any merging.
TEST_F(AssetServerTest, AnswersTooManyRangesWithTheWholeFile) {
  fs::path file = home_.root() / "a.wav";
  std::string bytes = sample_bytes(1000);
  write_file(file, bytes);
  std::string ranges = "bytes=0-0";
  for (std::size_t i = 1; i <= kMaxRanges; ++i)
    ranges += "," + std::to_string(i) + "-" + std::to_string(i);
  Response whole = request(target_for(file), "Range: " + ranges + "\r\n");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, bytes);
}

TEST_F(AssetServerTest, StreamsALargeFileInsteadOfReadingItWhole) {
  // A sparse file: large, but cheap to make.
  constexpr std::uint64_t kSize = 256ull * 1024 * 1024;
  // Only four bytes are written; resize_file extends the file with zeros, which a sparse file need
  // not store on disk.
  fs::path file = home_.root() / "long.wav";
  { std::ofstream(file) << "RIFF"; }
  fs::resize_file(file, kSize);

  RawClient client(server_->port());
  client.send("GET " + target_for(file) + " HTTP/1.1\r\nHost: " + server_->host() + "\r\n\r\n");
  // Read to the end: at every moment the server has read from the file no more than what came
  // out plus what the sockets' buffers hold.
  std::uint64_t received = 0;
  std::uint64_t furthest_ahead = 0;
  while (received < kSize) {
    // Reads in 64 KiB steps and, after each one, measures how far the server's reading of the file
    // has run ahead of what the client has received.
    std::size_t got = client.read_some(65536);
    ASSERT_GT(got, 0u) << "after " << received << " bytes";
    received += got;
    std::uint64_t read = server_->file_bytes_read();
    if (read > received) furthest_ahead = std::max(furthest_ahead, read - received);
  }
  // The run-ahead stays under 64 MiB, a quarter of the file, so the server cannot have read the
  // file whole before sending.
  EXPECT_LT(furthest_ahead, 64ull * 1024 * 1024);
  // More than 1 MiB read shows that file_bytes_read counts at all, so a counter stuck at zero
  // cannot meet the bound above.
  EXPECT_GT(server_->file_bytes_read(), 1024ull * 1024);
}

TEST_F(AssetServerTest, AnswersHeadWithTheHeadersAndNoBody) {
  fs::path file = home_.root() / "a.wav";
  write_file(file, sample_bytes(1000));
  struct Case {
    std::string name;
    std::string target;
    std::string range;
    int status;
    std::pair<std::string, std::string> header;
  };
  const std::pair<std::string, std::string> kTextType{"content-type", "text/plain; charset=utf-8"};
  const Case cases[] = {
      {"whole file", target_for(file), "", 200, {"content-length", "1000"}},
      {"range", target_for(file), "bytes=10-19", 206, {"content-range", "bytes 10-19/1000"}},
      {"range past the end",
       target_for(file),
       "bytes=1000-",
       416,
       {"content-range", "bytes */1000"}},
      {"outside the scope", target_for(outside_ / "a.wav"), "", 403, kTextType},
      {"missing file", target_for(home_.root() / "nothing.wav"), "", 404, kTextType},
      {"broken escape", secret_path_ + "/%2Fa%zz", "", 400, kTextType},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server_->port());
    client.send("HEAD " + c.target + " HTTP/1.1\r\nHost: " + server_->host() + "\r\n" +
                (c.range.empty() ? "" : "Range: " + c.range + "\r\n") +
                "Connection: close\r\n\r\n");
    Response response = client.read_response(true);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.headers[c.header.first], c.header.second);
    EXPECT_EQ(response.headers["access-control-allow-origin"], kPageOrigin);
    // Every HEAD answer, errors included, gives a Content-Length and names the page's origin.
    EXPECT_FALSE(response.headers["content-length"].empty());
    // With Connection: close, the server ends the connection right after the head and sends no
    // body, so the result is empty rather than nullopt.
    EXPECT_EQ(client.read_to_end(), "");
  }
}

// A one-minute head deadline keeps every silent stranger open for the whole test, so the page's
// connections can get in only by pushing strangers out.
TEST_F(AssetServerTest, IdleConnectionsWithoutTheSecretDoNotLockOutThePage) {
  // Strangers here are pushed out only by the page's connections, never by their deadline.
  start_server(std::chrono::minutes(1));
  fs::path file = home_.root() / "a.wav";
  write_file(file, sample_bytes(100));
  RawClient page(server_->port());
  page.send(get_head(target_for(file)));
  ASSERT_EQ(page.read_response().status, 200);

  // Far more connections that never send a byte than the server keeps open.
  std::vector<std::unique_ptr<RawClient>> strangers;
  // Each stranger holds a connection the server must track, and none of them ever sends a head.
  for (int i = 0; i < 100; ++i) strangers.push_back(std::make_unique<RawClient>(server_->port()));

  RawClient newcomer(server_->port());
  newcomer.send(get_head(target_for(file), "Connection: close\r\n"));
  // A new connection that proves the secret still gets in while all the strangers wait.
  EXPECT_EQ(newcomer.read_response().status, 200);
  // The connection that proved the secret before the strangers came kept its place.
  page.send(get_head(target_for(file)));
  // The page's older connection is still served, so the room was made by dropping strangers and
  // not this connection.
  EXPECT_EQ(page.read_response().status, 200);
}

TEST_F(AssetServerTest, ClosesAConnectionWhoseHeadDoesNotArriveInTime) {
  // A 200 ms head deadline. One client sends nothing and one stops partway through its head, and
  // both must see the connection closed without any answer.
  start_server(std::chrono::milliseconds(200));
  const std::string cases[] = {
      "",
      "GET " + secret_path_ + "/a.wav HTTP/1.1\r\nHost: ",
  };
  for (const auto& sent : cases) {
    SCOPED_TRACE(sent);
    RawClient client(server_->port());
    client.send(sent);
    // An empty result means the server closed without sending a byte. nullopt would mean it was
    // still open after kPatience.
    EXPECT_EQ(client.read_to_end(), "");
  }
}

TEST_F(AssetServerTest, LetsAConnectionIdleBetweenRequestsLongerThanAHeadMayTake) {
  start_server(std::chrono::milliseconds(200));
  fs::path file = home_.root() / "a.wav";
  write_file(file, sample_bytes(100));
  RawClient page(server_->port());
  page.send(get_head(target_for(file)));
  ASSERT_EQ(page.read_response().status, 200);
  // A paused player. A silent connection made after the page's last answer is closed at its
  // head's deadline: once it is, the page has idled longer than a head may take.
  RawClient stranger(server_->port());
  // Blocks until the server drops the stranger at its 200 ms deadline, which also makes the page
  // sit idle past that deadline.
  EXPECT_EQ(stranger.read_to_end(), "");
  page.send(get_head(target_for(file)));
  // The page's connection is still served after idling past the head deadline.
  EXPECT_EQ(page.read_response().status, 200);
}

// Races the server's scope check against a swap of the file under one name. A thread keeps
// replacing swapped.wav with a hard link to either the regular file or the named pipe.
TEST_F(AssetServerTest, NeitherWaitsOnNorServesAPipeSwappedInAfterTheScopeCheck) {
  const std::string bytes = sample_bytes(100);
  const fs::path regular = home_.root() / "regular.wav";
  const fs::path pipe = home_.root() / "pipe.wav";
  const fs::path staging = home_.root() / "staging.wav";
  const fs::path swapped = home_.root() / "swapped.wav";
  write_file(regular, bytes);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Hard links keep the pipe reachable by its own name, so that a server stuck on it can be let
  // go below.
  auto put_in_place = [&](const fs::path& source) {
    ::unlink(staging.c_str());
    ::link(source.c_str(), staging.c_str());
    ::rename(staging.c_str(), swapped.c_str());
  };
  // link followed by rename replaces swapped.wav in one step, so the name is never missing between
  // swaps.
  put_in_place(regular);
  std::atomic<bool> stop{false};
  // Swaps back and forth without pause until stop is set.
  std::thread swapper([&] {
    while (!stop) {
      put_in_place(pipe);
      put_in_place(regular);
    }
  });

  bool stuck = false;
  int wrong_answers = 0;
  for (int i = 0; i < 500 && !stuck; ++i) {
    try {
      // request throws runtime_error when no answer comes within kPatience, which is taken as the
      // server blocking on the pipe. The loop ends at the first such case.
      Response response = request(target_for(swapped));
      // The name may also have moved on by the time the opened file is checked: refused.
      bool fine = (response.status == 200 && response.body == bytes) || response.status == 403 ||
                  response.status == 404;
      if (!fine) ++wrong_answers;
    } catch (const std::runtime_error&) {
      stuck = true;
    }
  }
  // Stops the swapper before releasing the pipe. A nonblocking write-only open of a FIFO succeeds
  // only while a reader has it open, so the open below frees a server stuck in open and otherwise
  // fails with no effect.
  stop = true;
  swapper.join();
  // A reader waiting in open() on the pipe goes on once a writer appears.
  int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) ::close(writer);
  EXPECT_FALSE(stuck) << "the server waited on the pipe";
  EXPECT_EQ(wrong_answers, 0);
}

TEST(AssetServer, TellsItsOriginWithAFreshSecretEachRun) {
  auto first = AssetServer::start({AssetScope({"/tmp"}), kPageOrigin});
  auto second = AssetServer::start({AssetScope({"/tmp"}), kPageOrigin});
  ASSERT_TRUE(first && second);
  const std::string prefix = "http://127.0.0.1:" + std::to_string((*first)->port()) + "/";
  ASSERT_EQ((*first)->origin().substr(0, prefix.size()), prefix);
  std::string secret = (*first)->origin().substr(prefix.size());
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE((*first)->port(), (*second)->port());
  EXPECT_NE(secret, (*second)->origin().substr((*second)->origin().rfind('/') + 1));
}

}  // namespace
}  // namespace sorelvian
