/*
 * Streams an update artefact into update.zip inside a fresh TempFolder, checking its length
 * against max_bytes both in the reply head and chunk by chunk. The folder travels inside the
 * returned DownloadedUpdate, so each failure after it is made destroys it and the partial file
 * with it, while success hands both to the caller.
 */
#include "updater/update_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/known_folders.h"
#include "updater/fetch_rule.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;

std::string system_text(int error) {
  return std::strerror(error);
}

std::string size_text(std::uint64_t bytes) {
  return std::to_string(bytes) + " bytes";
}

// Loops because write may take only part of the bytes; an interrupted call is retried, and a zero
// or failed write gives up.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

Result<DownloadedUpdate> download_update(const HttpClient& client, const std::string& url,
                                         std::uint64_t max_bytes,
                                         const DownloadObserver& observer) {
  auto rule = FetchRule::for_url(url, "the update");
  if (!rule) return rule.failure();
  auto folder = TempFolder::create(temp_dir(), "sorelvian-update-");
  if (!folder) return folder.failure();
  fs::path file = folder->path() / "update.zip";
  // O_EXCL and O_NOFOLLOW refuse a name that already exists or is a link, and 0600 keeps the file
  // to its owner.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return fail("cannot write the update to " + file.string() + ": " + system_text(errno));

  std::optional<std::string> refusal;
  std::optional<std::uint64_t> stated;
  std::uint64_t received = 0;
  auto head = client.stream(
      rule->request(),
      [&](const HttpResponseHead& head) {
        if (head.status < 200 || head.status > 299) {
          refusal = "the update could not be downloaded: " + http_status_text(head.status);
          return false;
        }
        stated = head.content_length;
        // A stated length over the limit is refused before any body byte arrives; a reply stating
        // none is bounded by the chunk check alone.
        if (stated && *stated > max_bytes) {
          refusal = "the update is larger than allowed (" + size_text(*stated) + ", at most " +
                    size_text(max_bytes) + ")";
          return false;
        }
        if (observer.started) observer.started(stated);
        return true;
      },
      [&](std::string_view chunk) {
        // Counted before writing, so no byte past the limit reaches the file: with max_bytes 100,
        // chunks of 60 then 50 reach 110 and the second is never written.
        received += chunk.size();
        if (received > max_bytes) {
          refusal = "the update is larger than allowed (more than " + size_text(max_bytes) + ")";
          return false;
        }
        if (!write_all(fd, chunk)) {
          refusal = "cannot write the update to " + file.string() + ": " + system_text(errno);
          return false;
        }
        if (observer.progress) observer.progress(chunk.size());
        return true;
      });
  // Closed before any check so the descriptor is released on every path out.
  bool closed = ::close(fd) == 0;
  if (auto redirected = rule->refusal()) return fail(*redirected);
  if (refusal) return fail(*refusal);
  if (!head) return fail("the update could not be downloaded: " + head.error());
  // A body shorter than stated fails, as 600 of a stated 1000 bytes would.
  if (stated && received != *stated)
    return fail("the update download broke off after " + size_text(received) + " of " +
                size_text(*stated));
  if (!closed)
    return fail("cannot write the update to " + file.string() + ": " + system_text(errno));
  if (observer.finished) observer.finished();
  return DownloadedUpdate{std::move(*folder), std::move(file)};
}

}  // namespace sorelvian
