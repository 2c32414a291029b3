/*
 * Finds the folder that holds quelto_server.log and reads the end of that log. server_log_tail
 * locates the server folder through discovery and reads at most the file's last 16 KiB. It hands
 * those bytes to last_lines, which drops a cut first line, splits on line breaks and keeps the
 * last lines asked for.
 */
#include "speech/server/server_log.h"

#include <fstream>
#include <vector>

#include "platform/os_text.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;

constexpr std::streamoff kTailBytes = 16 * 1024;

}  // namespace

fs::path server_log_folder(const DiscoveryOrigin& origin, const fs::path& server_dir) {
  if (origin.local_data_dir) return *origin.local_data_dir;
  fs::path parent = server_dir.parent_path();
  // A root path is its own parent, so the comparison sends it to the working folder.
  if (!parent.empty() && parent != server_dir) return parent;
  return ".";
}

std::string last_lines(std::string_view text, std::size_t count, bool text_is_whole) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // The end of a longer log begins somewhere inside a line.
  if (!text_is_whole) {
    std::size_t first_break = text.find('\n');
    // With no break at all, the whole text is one cut line and nothing is returned.
    start = first_break == std::string_view::npos ? text.size() : first_break + 1;
  }
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string out;
  const std::size_t first = lines.size() > count ? lines.size() - count : 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) out += '\n';
    out += lines[i];
  }
  return lossy_utf8(out);
}

std::string server_log_tail(const DiscoveryOrigin& origin, std::size_t count) {
  auto server_dir = find_server_dir(origin);
  if (!server_dir) return "";
  std::ifstream log(server_log_folder(origin, *server_dir) / "quelto_server.log",
                    std::ios::binary | std::ios::ate);
  if (!log) return "";
  std::streamoff size = log.tellg();
  // For a 20000-byte log, reading starts at 3616; from is 0 only when the whole log fits, which
  // tells last_lines that the first line is whole.
  std::streamoff from = size > kTailBytes ? size - kTailBytes : 0;
  log.seekg(from);
  std::string text(static_cast<std::size_t>(size - from), '\0');
  log.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(log.gcount()));
  return last_lines(text, count, from == 0);
}

}  // namespace sorelvian
