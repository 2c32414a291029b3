/*
 * Runs the scripted fake speech server as a child process: the constructor writes the routes and
 * an empty request log into work_dir, starts the script with both paths and the port, and waits
 * for its "READY <port>" line. Tests then address it through url, and requests rereads the whole
 * log on each call, one JSON record per line, so it holds whatever the script has appended by
 * then.
 */
#include "fake_server.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "temp_home.h"

namespace sorelvian::testing {
namespace {

// One byte at a time, so nothing after the newline is taken from the pipe; end of output or a read
// error ends the line early, possibly empty.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

}  // namespace

FakeServer::FakeServer(const nlohmann::json& routes, const std::filesystem::path& work_dir,
                       int port) {
  std::filesystem::create_directories(work_dir);
  auto script_path = work_dir / "fake_server_script.json";
  log_path_ = work_dir / "fake_server_requests.jsonl";
  write_file(script_path, nlohmann::json{{"routes", routes}}.dump());
  // Starting the log empty keeps records from an earlier server in the same folder out of
  // requests.
  write_file(log_path_, "");

  SpawnOptions options;
  options.program = helper_python();
  options.args = {SORELVIAN_SOURCE_DIR "/tests/support/fake_server.py",
                  "--port",
                  std::to_string(port),
                  "--script",
                  script_path.string(),
                  "--log",
                  log_path_.string()};
  options.stdout_target = PipeOutput{};
  auto child = spawn_process(options);
  if (!child) throw std::runtime_error("fake server did not start: " + child.error());
  child_.emplace(std::move(child).value());
  std::string ready = read_line(child_->stdout_fd());
  if (ready.rfind("READY ", 0) != 0) throw std::runtime_error("fake server failed: " + ready);
  port_ = std::stoi(ready.substr(6));
}

FakeServer::~FakeServer() {
  if (child_) {
    (void)child_->kill();
    child_->wait();
  }
}

std::string FakeServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> FakeServer::requests() const {
  std::vector<RecordedRequest> out;
  std::ifstream log(log_path_);
  std::string line;
  while (std::getline(log, line)) {
    auto entry = nlohmann::json::parse(line);
    out.push_back({entry["method"], entry["path"], entry["headers"], entry["body"]});
  }
  return out;
}

std::string sse_block(const nlohmann::json& event) {
  return "data: " + event.dump() + "\n\n";
}

}  // namespace sorelvian::testing
