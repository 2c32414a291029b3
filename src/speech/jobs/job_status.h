#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace sorelvian {

// A status the synthesis records in the job folder's config.json.
struct JobStatusUpdate {
  std::filesystem::path folder;
  std::string status;
  std::string status_log;
  std::int32_t process = 0;
};

}  // namespace sorelvian
