/*
 * Supports the page's restart: reads the process's own command line and program file from /proc,
 * then replaces the process image with that file through execv. The page is answered only when the
 * replacement fails.
 */
#include "shell/process_plugin.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace sorelvian {

std::vector<std::string> current_command_line() {
  // The file holds each argument ended by a NUL byte. Example: "prog\0-v\0" yields prog and -v; a
  // last piece without a NUL is kept, and an unreadable file gives an empty list.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

Result<std::filesystem::path> running_program() {
  std::error_code error;
  // /proc/self/exe resolves to the file the process runs, at the moment of this call.
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot find the running program: " + error.message());
  return program;
}

Result<void> restart_process(const std::filesystem::path& program,
                             const std::vector<std::string>& command_line) {
  std::vector<char*> argv;
  for (const auto& arg : command_line) argv.push_back(const_cast<char*>(arg.c_str()));
  // An empty command line still gets a program name, so argv never holds only the terminating
  // null.
  if (argv.empty()) argv.push_back(const_cast<char*>("sorelvian"));
  argv.push_back(nullptr);
  // Buffered output of every stdio stream is written out now; once the image is replaced it would
  // be lost.
  std::fflush(nullptr);
  // The new program must not inherit this one's sockets, pipes and files.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv(program.c_str(), argv.data());
  return fail(std::string("cannot restart the program: ") + std::strerror(errno));
}

bool run_process_operation(const std::string& name, const std::filesystem::path& program,
                           const std::vector<std::string>& command_line,
                           const std::function<void()>& before_restart, Responder& respond) {
  if (name != "restart") return false;
  // before_restart runs even when the exec then fails; respond is called only with that failure,
  // since a successful exec never returns here.
  before_restart();
  respond(restart_process(program, command_line).failure());
  return true;
}

}  // namespace sorelvian
