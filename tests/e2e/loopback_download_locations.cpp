// The download locations of the end-to-end tests' variant of the program: the three archives
// and the voice archives, side by side on 127.0.0.1, at the port of the test's own archive server,
// which the test hands over in SORELVIAN_TEST_ARCHIVE_PORT. Only that variant links this file, so
// the program users get never reads the variable. Any free port serves, so runs in several
// worktrees at once do not meet; without a valid port the variant refuses to start rather than
// report locations that lead nowhere.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "speech/setup/download_locations.h"

namespace sorelvian {
namespace {

DownloadLocations loopback_locations() {
  const char* text = std::getenv("SORELVIAN_TEST_ARCHIVE_PORT");
  unsigned port = 0;
  const char* end = text ? text + std::strlen(text) : nullptr;
  if (!text || std::from_chars(text, end, port).ptr != end || port == 0 || port > 65535) {
    std::fprintf(stderr, "SORELVIAN_TEST_ARCHIVE_PORT must name the archive server's port\n");
    std::exit(2);
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  return {base + "python.zip", base + "Sorelvian_Voice_Model.zip", base + "text_nor_model.zip",
          base};
}

// Read before the program starts, so that a test without a port fails at once.
const DownloadLocations kLoopback = loopback_locations();

}  // namespace

const DownloadLocations& download_locations() {
  return kLoopback;
}

}  // namespace sorelvian
