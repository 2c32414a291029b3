#pragma once

// The files of one folder served on 127.0.0.1 (archive_server.py) for download tests, run as a
// child process for the life of the object.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.h"

namespace sorelvian::testing {

class ArchiveServer {
 public:
  explicit ArchiveServer(const std::filesystem::path& root);
  ~ArchiveServer();

  int port() const { return port_; }
  // The address of a served file; query (without "?") shapes the reply as the script says.
  std::string url(const std::string& name, const std::string& query = "") const;

 private:
  std::optional<ChildProcess> child_;
  int port_ = 0;
};

}  // namespace sorelvian::testing
