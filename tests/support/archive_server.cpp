/*
 * Starts the Python archive server script as a child process serving root, then reads its piped
 * output one byte at a time up to the first newline, expecting a "READY <port>" line whose number
 * becomes the port that url builds addresses on. The destructor kills and reaps the child.
 */
#include "archive_server.h"

#include <unistd.h>

#include <stdexcept>

#include "temp_home.h"

namespace sorelvian::testing {

ArchiveServer::ArchiveServer(const std::filesystem::path& root) {
  std::filesystem::create_directories(root);
  SpawnOptions options;
  options.program = helper_python();
  options.args = {SORELVIAN_SOURCE_DIR "/tests/support/archive_server.py", "--root", root.string()};
  options.stdout_target = PipeOutput{};
  auto child = spawn_process(options);
  if (!child) throw std::runtime_error("archive server did not start: " + child.error());
  child_.emplace(std::move(child).value());
  std::string ready;
  char c;
  while (::read(child_->stdout_fd(), &c, 1) == 1 && c != '\n') ready += c;
  if (ready.rfind("READY ", 0) != 0) throw std::runtime_error("archive server failed: " + ready);
  // substr(6) skips "READY "; stoi throws when no number follows it.
  port_ = std::stoi(ready.substr(6));
}

ArchiveServer::~ArchiveServer() {
  if (child_) {
    (void)child_->kill();
    child_->wait();
  }
}

std::string ArchiveServer::url(const std::string& name, const std::string& query) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + name +
         (query.empty() ? "" : "?" + query);
}

}  // namespace sorelvian::testing
