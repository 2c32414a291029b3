/*
 * Frees the server's port of stale servers of ours and starts a new server. netstat_listening_pids
 * reads listing text into the PIDs listening on a port, taking each line's last token with a small
 * UTF-8 decoder. kill_stale_server kills the listeners that run our script, then rechecks the
 * port. spawn_server starts Python on server.py with its output sent to a log.
 */
#include "speech/server/server_launch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <system_error>

#include "platform/listening_pids.h"
#include "platform/unicode_text.h"
#include "speech/server/server_api.h"
#include "speech/server/server_log.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The wait between the kills and the recheck of the port.
constexpr auto kSweepPause = 600ms;
// Process numbers 0 to 4 belong to the system itself.
constexpr std::uint32_t kFirstUserPid = 5;

// These are the code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point at offset of valid UTF-8 text; offset moves past it.
char32_t next_code_point(std::string_view text, std::size_t& offset) {
  auto lead = static_cast<unsigned char>(text[offset]);
  int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // For "é" (C3 A9), the lead byte C3 gives length 2, and C3 & (0x7F >> 2) = 0x03; then (0x03 <<
  // 6) | (A9 & 0x3F) = 0xE9.
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i)
    value = (value << 6) | (static_cast<unsigned char>(text[offset + i]) & 0x3F);
  offset += length;
  return value;
}

// The last run of characters between Unicode white space, of valid UTF-8 text.
std::string_view last_token(std::string_view line) {
  // start moves to the first byte of each new token and end moves past its last byte. A line of
  // only white space keeps both at 0, which gives an empty view.
  std::size_t start = 0, end = 0, offset = 0;
  bool in_token = false;
  while (offset < line.size()) {
    std::size_t at = offset;
    bool space = is_unicode_white_space(next_code_point(line, offset));
    if (!space && !in_token) start = at;
    if (!space) end = offset;
    in_token = !space;
  }
  return line.substr(start, end - start);
}

// An unsigned 32-bit decimal number, one leading "+" allowed.
std::optional<std::uint32_t> read_u32(std::string_view text) {
  // "+42" gives 42. "-1", "12a", an empty text and anything above 4294967295 (the last through
  // from_chars's out-of-range error) give none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

fs::path script_in(const fs::path& server_dir) {
  return server_dir / "04_src" / "server.py";
}

// Owns one descriptor and closes it on destruction. A negative value, as from a failed open, is
// kept only to be tested and is never closed.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::vector<std::uint32_t> netstat_listening_pids(std::string_view output, std::uint16_t port) {
  const std::string text = lossy_utf8(output);
  const std::string needle = ":" + std::to_string(port);
  std::vector<std::uint32_t> pids;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    // Lines are split on \n and a trailing \r is dropped, so Windows line ends read the same.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find(needle) == std::string_view::npos ||
        line.find("LISTENING") == std::string_view::npos)
      continue;
    auto pid = read_u32(last_token(line));
    if (pid && *pid >= kFirstUserPid) pids.push_back(*pid);
  }
  return pids;
}

std::optional<fs::path> server_script(const DiscoveryOrigin& origin) {
  auto server_dir = find_server_dir(origin);
  if (!server_dir) return std::nullopt;
  return script_in(*server_dir);
}

Task<Result<void>> kill_stale_server(std::optional<fs::path> own_script) {
  const std::string port = std::to_string(kServerPort);
  // A server listens on both address families, so its PID comes once per socket. It is judged
  // at its first socket: once killed it may already be gone when its second comes up, and
  // would then read as somebody else's.
  std::map<pid_t, bool> judged_ours;
  for (pid_t pid : listening_pids(kServerPort)) {
    if (pid < static_cast<pid_t>(kFirstUserPid)) continue;
    auto [judged, first_socket] = judged_ours.try_emplace(pid, false);
    // Without a known script nothing counts as ours, so every listener is left alone.
    if (first_socket) judged->second = own_script && own_process_runs_script(pid, *own_script);
    if (!judged->second) {
      std::cerr << ("[quelto] Leaving PID " + std::to_string(pid) + " on port " + port +
                    " alone: not a server of ours\n");
      continue;
    }
    // The kill's result is ignored; the recheck of the port after the pause decides the outcome.
    std::cerr << ("[quelto] Killing stale server PID " + std::to_string(pid) + " on port " + port +
                  "\n");
    (void)kill_process(pid);
  }
  co_await sleep_for(kSweepPause);
  // Any listener still present fails the start, whether it was killed too slowly or was left
  // alone.
  if (port_has_listener(kServerPort))
    co_return fail("Cổng " + port +
                   " đang bị một chương trình khác chiếm giữ; hãy đóng chương trình đó rồi khởi "
                   "động lại");
  co_return Result<void>();
}

Result<ChildProcess> spawn_server(const AppHandle& app, const std::string& token) {
  return spawn_server(discovery_origin(app), token);
}

Result<ChildProcess> spawn_server(const DiscoveryOrigin& origin, const std::string& token,
                                  LogStart log_start) {
  auto server_dir = find_server_dir(origin);
  if (!server_dir) return fail("Không tìm thấy thư mục 99_audio_generation/ (server entrypoint)");
  fs::path python = find_python(origin, *server_dir);
  fs::path script = script_in(*server_dir);
  std::cerr << ("[quelto] gen_dir = " + path_to_text(*server_dir) + "\n");
  std::cerr << ("[quelto] python  = " + path_to_text(python) + "\n");

  fs::path folder = server_log_folder(origin, *server_dir);
  std::error_code ignored;
  fs::create_directories(folder, ignored);  // a failure shows when the log is opened
  fs::path log_path = folder / "quelto_server.log";
  // A restart adds to the log of the server that died, which tells why it died.
  const int keep_or_empty = log_start == LogStart::Appended ? O_APPEND : O_TRUNC;
  // Both FileDescriptors close their descriptors when this function returns, on every path.
  FileDescriptor log(
      ::open(log_path.c_str(), O_WRONLY | O_CREAT | keep_or_empty | O_CLOEXEC, 0644));
  if (log.get() < 0)
    return fail("Không tạo được log file " + path_to_text(log_path) + ": " + std::strerror(errno));
  // A second descriptor on the same open file gives stderr its own handle. It is numbered 3 or
  // above, so it never lands on standard input, output or error.
  FileDescriptor log_copy(::fcntl(log.get(), F_DUPFD_CLOEXEC, 3));
  if (log_copy.get() < 0)
    return fail(std::string("clone log handle thất bại: ") + std::strerror(errno));

  SpawnOptions options;
  options.program = python;
  options.args = {script.string()};
  options.working_dir = *server_dir;
  // PYTHONUTF8 puts Python in UTF-8 mode, and PYTHONUNBUFFERED makes output reach the log as it is
  // written. The token goes in the environment, not on the command line.
  options.extra_env = {
      {"PYTHONUTF8", "1"}, {"PYTHONUNBUFFERED", "1"}, {"QUELTO_SERVER_TOKEN", token}};
  // QUELTO_MODEL_ROOT is set only when the local data folder is known.
  if (origin.local_data_dir)
    options.extra_env.emplace_back("QUELTO_MODEL_ROOT", path_to_text(*origin.local_data_dir));
  options.stdout_target = FileOutput{log.get()};
  options.stderr_target = FileOutput{log_copy.get()};
  auto child = spawn_process(options);
  if (!child) return fail("Không spawn được server: " + child.error());
  return child;
}

}  // namespace sorelvian
