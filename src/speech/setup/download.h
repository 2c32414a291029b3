#pragma once

// Fetching a dependency archive (the Python runtime, a model, a voice) into the application's
// local data folder, unpacking it there and deleting it, with every stage reported to the page
// as "download-progress" events.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "archive/zip_extract.h"
#include "core/app_handle.h"
#include "support/http_client.h"
#include "support/result.h"
#include "support/runtime.h"

namespace sorelvian {

struct DownloadProgress {
  std::string phase;  // "downloading", "extracting", "completed" or "error"
  std::uint32_t percent = 0;
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;  // 0 when the reply stated no length
  std::string message;
  std::optional<std::string> current_file;  // null in every event of the download itself
};

// {"phase", "percent", "downloaded_bytes", "total_bytes", "message", "current_file"}, a
// missing current_file as null.
nlohmann::ordered_json download_progress_json(const DownloadProgress& progress);

// Sends each report of the unpacker to the page as a "download-progress" event.
ExtractProgressSink extract_progress_to_page(const AppHandle& app);

// The application's local data folder, where downloads and imports are unpacked; fails with
// "Không lấy được thư mục AppData: {}".
Result<std::filesystem::path> local_data_folder(const AppHandle& app);

// Streams url to disk as targetName in the local data folder (never whole in memory, no
// time-out), unpacks it there and deletes it. targetName must be a plain file name. A transfer
// slower than the stall limit ends; an archive that failed is removed. After the first event
// every failure sends an "error" event. Fails with the message the page shows.
Task<Result<void>> download_dependency(std::string url, std::string target_name, AppHandle app,
                                       HttpRequest::LowSpeedLimit stall_limit = {});

}  // namespace sorelvian
