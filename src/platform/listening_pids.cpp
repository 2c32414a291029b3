/*
 * Finds which processes listen on a TCP port by reading the /proc tables: listening sockets'
 * inodes come from /proc/net/tcp and tcp6, and each process's descriptor links are scanned to map
 * inodes to pids. port_has_listener stops after the tables, while listening_pids also scans every
 * process, so it costs more. own_process_runs_script checks a pid's owner, working directory and
 * arguments to tell whether it runs a given script.
 */
#include "platform/listening_pids.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace sorelvian {
namespace {

namespace fs = std::filesystem;

// The state column is hexadecimal text, so it is compared as a string.
constexpr std::string_view kListenState = "0A";

template <class T>
bool parse_number(std::string_view text, T& value, int base = 10) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be consumed, so "12ab" fails in base 10 instead of reading 12; overflow
  // fails as well.
  return error == std::errc() && end == text.data() + text.size();
}

// The socket inodes of a /proc/net/tcp table that listen on the port. A line reads
// "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...", the local
// address being "HEXADDR:HEXPORT".
void listening_inodes(const fs::path& table, std::uint16_t port, std::vector<ino_t>& inodes) {
  std::ifstream file(table);
  std::string line;
  std::getline(file, line);  // the column titles
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    // Lines with fewer than ten fields are skipped.
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode))
      continue;
    if (state != kListenState) continue;
    // rfind takes the last colon, the one before the port: "00000000:1F90" gives port 0x1F90, that
    // is 8080.
    auto colon = local.rfind(':');
    std::uint16_t local_port = 0;
    if (colon == std::string::npos ||
        !parse_number(std::string_view(local).substr(colon + 1), local_port, 16))
      continue;
    ino_t number = 0;
    // Ports are compared as numbers, so leading zeros in the hex text do not matter.
    if (local_port == port && parse_number(inode, number) && number != 0) inodes.push_back(number);
  }
}

// For every socket inode, the processes that hold it open, in ascending order.
std::map<ino_t, std::vector<pid_t>> socket_holders() {
  // Pids go into a map first so the second pass visits them in ascending order, which keeps every
  // holder list sorted.
  std::map<pid_t, fs::path> processes;
  std::error_code error;
  // An iteration error ends the scan quietly; entries whose names are not numbers, such as self,
  // are skipped.
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    pid_t pid = 0;
    if (parse_number(it->path().filename().native(), pid)) processes.emplace(pid, it->path());
  }
  std::map<ino_t, std::vector<pid_t>> holders;
  for (const auto& [pid, folder] : processes) {
    std::error_code fd_error;
    // A process that exits meanwhile, or whose fd folder cannot be read, contributes nothing.
    for (fs::directory_iterator it(folder / "fd", fd_error), end; !fd_error && it != end;
         it.increment(fd_error)) {
      std::error_code link_error;
      std::string target = fs::read_symlink(it->path(), link_error).native();
      // "socket:[12345]"
      constexpr std::string_view prefix = "socket:[";
      if (link_error || target.rfind(prefix, 0) != 0 || target.back() != ']') continue;
      ino_t inode = 0;
      std::string_view digits(target);
      // Keeps only the digits between the prefix and the final bracket.
      digits = digits.substr(prefix.size(), digits.size() - prefix.size() - 1);
      if (!parse_number(digits, inode)) continue;
      auto& list = holders[inode];
      // Several descriptors of one process on the same socket add its pid once: pids arrive in
      // ascending order, so only the last entry needs checking.
      if (list.empty() || list.back() != pid) list.push_back(pid);
    }
  }
  return holders;
}

}  // namespace

std::vector<pid_t> listening_pids(std::uint16_t port) {
  std::vector<ino_t> inodes;
  // Both the IPv4 and IPv6 tables are read; a listening socket in either counts.
  listening_inodes("/proc/net/tcp", port, inodes);
  listening_inodes("/proc/net/tcp6", port, inodes);
  std::vector<pid_t> pids;
  // With no listening inode, the costly scan of every process is skipped.
  if (inodes.empty()) return pids;
  auto holders = socket_holders();
  for (ino_t inode : inodes) {
    auto found = holders.find(inode);
    if (found == holders.end()) continue;
    // Pids are appended per inode, so a process holding two listening sockets on the port appears
    // twice.
    pids.insert(pids.end(), found->second.begin(), found->second.end());
  }
  return pids;
}

bool port_has_listener(std::uint16_t port) {
  std::vector<ino_t> inodes;
  listening_inodes("/proc/net/tcp", port, inodes);
  listening_inodes("/proc/net/tcp6", port, inodes);
  return !inodes.empty();
}

bool own_process_runs_script(pid_t pid, const fs::path& script) {
  const fs::path folder = "/proc/" + std::to_string(pid);
  struct stat owner;
  // Only processes owned by the effective user count; a vanished process fails the stat.
  if (::stat(folder.c_str(), &owner) != 0 || owner.st_uid != ::geteuid()) return false;
  std::ifstream file(folder / "cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::error_code error;
  // The working directory lets relative arguments such as "script.py" be resolved.
  const fs::path cwd = fs::read_symlink(folder / "cwd", error);
  if (error) return false;
  std::string_view rest = cmdline;
  bool program_name = true;
  while (!rest.empty()) {
    auto end = rest.find('\0');
    std::string_view argument = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // exchange skips the first argument, the program name, exactly once; empty arguments are
    // skipped too.
    if (std::exchange(program_name, false) || argument.empty()) continue;
    std::error_code same_error;
    // equivalent compares the files themselves, so different spellings of the same path match;
    // files that cannot be compared are passed over.
    if (fs::equivalent(cwd / argument, script, same_error) && !same_error) return true;
  }
  return false;
}

}  // namespace sorelvian
