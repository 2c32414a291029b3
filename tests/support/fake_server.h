#pragma once

// The scripted stand-in for the speech server (fake_server.py) on 127.0.0.1, run as a child
// process for the life of the object.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.h"

namespace sorelvian::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  nlohmann::json headers;  // lower-case names
  std::string body;
};

class FakeServer {
 public:
  // routes: {"METHOD /path": [response, ...]} as fake_server.py describes. Port 0 picks a free
  // port; the speech server's own port is 7787.
  FakeServer(const nlohmann::json& routes, const std::filesystem::path& work_dir, int port = 0);
  ~FakeServer();

  int port() const { return port_; }
  std::string url(const std::string& path) const;
  std::vector<RecordedRequest> requests() const;

 private:
  std::filesystem::path log_path_;
  std::optional<ChildProcess> child_;
  int port_ = 0;
};

// One server-sent-event block carrying the JSON object.
std::string sse_block(const nlohmann::json& event);

}  // namespace sorelvian::testing
