#pragma once

// The updater's download: the artefact streamed to a file in a folder of the program's own
// under the temporary folder, never more than a limit, and nothing left behind when it fails.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/http_client.h"
#include "support/result.h"
#include "updater/temp_folder.h"

namespace sorelvian {

// What the page hears of a download, in this order: started once with the stated length (none
// when the reply states none), progress with each chunk's length, finished once at the end.
struct DownloadObserver {
  std::function<void(std::optional<std::uint64_t>)> started;
  std::function<void(std::size_t)> progress;
  std::function<void()> finished;
};

struct DownloadedUpdate {
  TempFolder folder;
  std::filesystem::path file;
};

// Streams the artefact at url into a new folder under the temporary folder. Fails, with the
// folder removed, when the source is not allowed, the reply is no success, the stated or the
// received length exceeds max_bytes, or the body ends before its stated length.
Result<DownloadedUpdate> download_update(const HttpClient& client, const std::string& url,
                                         std::uint64_t max_bytes, const DownloadObserver& observer);

}  // namespace sorelvian
