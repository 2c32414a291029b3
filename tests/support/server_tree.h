#pragma once

// A temporary installation laid out by the test under a folder of its own: the program's
// path (the file itself need not exist), the application's local data folder, the resources
// folder with the server project, and shell scripts that stand in for the Python runtime.

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "speech/server/discovery.h"
#include "temp_home.h"

namespace sorelvian::testing {

// A shell script with the execute bit set.
inline void write_script(const std::filesystem::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
}

class ServerTree {
 public:
  explicit ServerTree(std::filesystem::path root) : root_(std::move(root)) {
    std::filesystem::create_directories(root_);
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path program() const { return root_ / "install" / "app" / "sorelvian"; }
  std::filesystem::path local_data() const { return root_ / "data"; }
  std::filesystem::path resources() const { return root_ / "install" / "app" / "resources"; }
  std::filesystem::path server_dir() const { return resources() / "99_audio_generation"; }
  std::filesystem::path log() const { return local_data() / "quelto_server.log"; }

  DiscoveryOrigin origin() const { return {program(), local_data()}; }
  DiscoveryOrigin origin_without_local_data() const { return {program(), std::nullopt}; }

  // The server project with its entry script (never run: the fake runtimes ignore it).
  ServerTree& with_server() {
    write_file(server_dir() / "04_src" / "server.py", "# started by the fake runtime\n");
    return *this;
  }
  // The local data folder's runtime, a script that runs the body.
  ServerTree& with_python(const std::string& body) {
    write_script(local_data() / "python" / "python", body);
    return *this;
  }
  // A complete base voice model under the root.
  static void add_base_model(const std::filesystem::path& root) {
    auto folder = root / "01_Model" / "Sorelvian_Voice_Model";
    write_file(folder / "config.json", "{}");
    write_file(folder / "model.safetensors", "");
  }

 private:
  std::filesystem::path root_;
};

}  // namespace sorelvian::testing
