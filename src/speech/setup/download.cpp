#include "speech/setup/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "archive/file_writing.h"
#include "archive/zip_extract.h"
#include "support/http_client.h"
#include "support/path_rules.h"
#include "support/url.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kMebibyte = 1048576.0;
constexpr auto kEventInterval = std::chrono::milliseconds(300);
// libcurl takes the body from the socket up to a megabyte at a time (its own 16 KiB cost a
// receive, a poll and a write for each, a sixth of the download's time on loopback); smaller
// chunks, from a slower peer, are gathered to that size before they are written.
constexpr std::size_t kWriteSize = std::size_t(1) << 20;

std::string one_decimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// A share in percent as an unsigned 32-bit number: truncated, saturating at both ends, never
// capped at 100.
std::uint32_t percent_of(std::uint64_t part, std::uint64_t whole) {
  double percent = double(part) / double(whole) * 100.0;
  if (!(percent > 0.0)) return 0;
  if (percent >= 4294967295.0) return 4294967295u;
  return std::uint32_t(percent);
}

// Where archives may come from: https anywhere, and http only from this machine's 127.0.0.1
// (tests and local mirrors). Nothing else: file would read the machine's own files, and
// gopher or dict could push chosen bytes into any local port, the speech server's included.
// Redirections are held to the same rule, and one from https never leads back to http.
class DownloadSource {
 public:
  explicit DownloadSource(const std::string& url) : kind_(kind_of(url_parts(url))) {}

  bool refused() const { return kind_ == Kind::refused; }

  bool allows_redirect_to(const std::string& target) const {
    Kind target_kind = kind_of(url_parts(target));
    return target_kind == Kind::https ||
           (target_kind == Kind::loopback_http && kind_ == Kind::loopback_http);
  }

  // What libcurl may speak for it, so that a redirection the check above would miss is still
  // held to the scheme. A URL that cannot be read goes to the client for its own failure text;
  // https alone keeps the scheme libcurl would guess for it (http) from being spoken.
  std::string protocols() const { return kind_ == Kind::loopback_http ? "http,https" : "https"; }

 private:
  enum class Kind { https, loopback_http, refused, unreadable };

  static Kind kind_of(const std::optional<UrlParts>& parts) {
    if (!parts) return Kind::unreadable;
    if (parts->scheme == "https") return Kind::https;
    if (parts->scheme == "http" && parts->host == "127.0.0.1") return Kind::loopback_http;
    return Kind::refused;
  }

  Kind kind_;
};

const char kAllowedSources[] = "(chỉ nhận https, hoặc http tới 127.0.0.1)";

void send(const AppHandle& app, std::string phase, std::uint32_t percent, std::uint64_t downloaded,
          std::uint64_t total, std::string message) {
  DownloadProgress progress;
  progress.phase = std::move(phase);
  progress.percent = percent;
  progress.downloaded_bytes = downloaded;
  progress.total_bytes = total;
  progress.message = std::move(message);
  app.emit("download-progress", download_progress_json(progress));
}

// One archive on its way to disk: the reply's head opens the file, the body chunks are
// written as they arrive (gathered a megabyte at a time), with "downloading" events at most
// every 300 ms and for the chunk that completes a stated length. What an event reports is on
// disk before it is sent, so a write that fails does so before the event that would follow
// it, as an unbuffered write would. A transfer that fails removes what it wrote.
class ArchiveTransfer {
 public:
  ArchiveTransfer(const AppHandle& app, fs::path archive_path)
      : app_(app), archive_path_(std::move(archive_path)) {}

  Result<void> run(const HttpClient& client, const std::string& url, const DownloadSource& source,
                   const HttpRequest::LowSpeedLimit& stall_limit) {
    auto received = receive(client, url, source, stall_limit);
    if (!received && created_) {
      file_.close();
      ::unlink(archive_path_.c_str());
    }
    return received;
  }

  std::uint64_t downloaded() const { return downloaded_; }
  std::uint64_t total() const { return total_; }

 private:
  Result<void> receive(const HttpClient& client, const std::string& url,
                       const DownloadSource& source,
                       const HttpRequest::LowSpeedLimit& stall_limit) {
    HttpRequest request;
    request.url = url;
    request.low_speed_limit = stall_limit;
    request.receive_buffer_bytes = long(kWriteSize);
    request.protocols = request.redirect_protocols = source.protocols();
    request.on_redirect = [&](const std::string& target) {
      if (source.allows_redirect_to(target)) return true;
      failure_ = fail("Server chuyển hướng tới địa chỉ không được phép: \"" + target + "\" " +
                      kAllowedSources);
      return false;
    };
    bool head_seen = false;
    auto streamed = client.stream(
        request,
        [&](const HttpResponseHead& head) {
          head_seen = true;
          return open_file(head);
        },
        [&](std::string_view chunk) { return take_chunk(chunk); });
    if (failure_) return *failure_;
    if (!streamed)
      return fail((head_seen ? "Lỗi khi tải dữ liệu: " : "Yêu cầu tải xuống thất bại: ") +
                  streamed.error());
    if (!flush()) return *failure_;
    if (file_.close() != 0) return fail("Lỗi ghi file: " + path_error(archive_path_, errno));
    return {};
  }

  bool open_file(const HttpResponseHead& head) {
    if (head.status < 200 || head.status > 299) {
      failure_ = fail("Server trả mã lỗi: " + http_status_text(head.status));
      return false;
    }
    total_ = head.content_length.value_or(0);
    // A file or link of that name is replaced, never written through.
    ::unlink(archive_path_.c_str());
    file_ = UniqueFd(
        ::open(archive_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file_.get() < 0) {
      failure_ = fail("Không tạo được file tạm: " + path_error(archive_path_, errno));
      return false;
    }
    created_ = true;
    pending_.reserve(kWriteSize);
    last_event_ = Clock::now();
    return true;
  }

  bool take_chunk(std::string_view chunk) {
    downloaded_ += chunk.size();
    auto now = Clock::now();
    const bool event_due = now - last_event_ > kEventInterval || downloaded_ == total_;
    if (pending_.empty() && chunk.size() >= kWriteSize / 2) {
      // Large enough to go as it is, without a copy.
      if (!write(chunk)) return false;
    } else {
      pending_.append(chunk);
      if ((event_due || pending_.size() >= kWriteSize) && !flush()) return false;
    }
    if (event_due) {
      send_progress();
      last_event_ = now;
    }
    return true;
  }

  // Writes what was gathered. On failure the count falls back to what the earlier writes put
  // in the file.
  bool flush() {
    if (pending_.empty()) return true;
    if (!write(pending_)) return false;
    pending_.clear();
    return true;
  }

  bool write(std::string_view bytes) {
    auto written = write_all(file_.get(), bytes, archive_path_);
    if (written) return true;
    downloaded_ -= bytes.size();
    failure_ = fail("Lỗi ghi file: " + written.error());
    return false;
  }

  void send_progress() const {
    std::string received = one_decimal(double(downloaded_) / kMebibyte);
    if (total_ == 0) {
      send(app_, "downloading", 0, downloaded_, total_, "Đang tải: " + received + " MB");
      return;
    }
    send(app_, "downloading", percent_of(downloaded_, total_), downloaded_, total_,
         "Đang tải: " + received + " MB / " + one_decimal(double(total_) / kMebibyte) + " MB");
  }

  const AppHandle& app_;
  fs::path archive_path_;
  UniqueFd file_;
  std::string pending_;
  bool created_ = false;
  std::uint64_t total_ = 0;
  std::uint64_t downloaded_ = 0;
  Clock::time_point last_event_;
  std::optional<Failure> failure_;
};

}  // namespace

nlohmann::ordered_json download_progress_json(const DownloadProgress& progress) {
  return {{"phase", progress.phase},
          {"percent", progress.percent},
          {"downloaded_bytes", progress.downloaded_bytes},
          {"total_bytes", progress.total_bytes},
          {"message", progress.message},
          {"current_file", progress.current_file ? nlohmann::ordered_json(*progress.current_file)
                                                 : nlohmann::ordered_json(nullptr)}};
}

ExtractProgressSink extract_progress_to_page(const AppHandle& app) {
  return [app](const ExtractProgress& progress) {
    app.emit("download-progress", extract_progress_json(progress));
  };
}

Result<fs::path> local_data_folder(const AppHandle& app) {
  auto folder = app.app_local_data_dir();
  if (!folder)
    return fail(
        "Không lấy được thư mục AppData: no local data folder (neither XDG_DATA_HOME nor HOME "
        "is an absolute path)");
  return *folder;
}

Task<Result<void>> download_dependency(std::string url, std::string target_name, AppHandle app,
                                       HttpRequest::LowSpeedLimit stall_limit) {
  // Checked before anything is written or sent: the name is joined to the data folder as it
  // is, and the address is fetched as it is.
  if (!is_plain_file_name(target_name))
    co_return fail("Tên tệp tải xuống không hợp lệ: \"" + target_name +
                   "\" (chỉ được là tên tệp, không chứa thư mục)");
  const DownloadSource source(url);
  if (source.refused())
    co_return fail("Địa chỉ tải xuống không được phép: \"" + url + "\" " + kAllowedSources);

  auto folder = local_data_folder(app);
  if (!folder) co_return folder.failure();
  std::error_code error;
  fs::create_directories(*folder, error);
  if (error) co_return fail("Không tạo được thư mục AppData: " + error.message());
  const fs::path archive_path = *folder / target_name;

  send(app, "downloading", 0, 0, 0, "Đang kết nối server...");

  ArchiveTransfer transfer(app, archive_path);
  // Once the page has seen the start, every way out ends with one "error" or "completed".
  auto failed = [&](const std::string& shown, Failure failure) {
    send(app, "error", 0, transfer.downloaded(), transfer.total(), shown);
    return failure;
  };
  const HttpClient& client = app.state<HttpClient>();
  auto& pool = app.runtime().blocking_pool();
  auto fetched =
      co_await run_blocking(pool, [&] { return transfer.run(client, url, source, stall_limit); });
  if (!fetched) co_return failed(fetched.error(), fetched.failure());

  const std::uint64_t downloaded = transfer.downloaded(), total = transfer.total();
  send(app, "extracting", 0, downloaded, total, "Đang giải nén tệp tin...");

  Result<ExtractSummary> unpacked = ExtractSummary{};
  std::optional<Failure> thread_failure;
  try {
    unpacked = co_await run_blocking(
        pool, [&] { return extract_zip(archive_path, *folder, extract_progress_to_page(app)); });
  } catch (const std::exception& thrown) {
    thread_failure = fail(std::string("Lỗi chạy thread giải nén: ") + thrown.what());
  }
  fs::remove(archive_path, error);
  if (thread_failure) co_return failed(thread_failure->message, *thread_failure);

  if (unpacked) {
    send(app, "completed", 100, downloaded, total, "Thiết lập thành công!");
    co_return Result<void>{};
  }
  co_return failed("Giải nén thất bại: " + unpacked.error(), unpacked.failure());
}

}  // namespace sorelvian
