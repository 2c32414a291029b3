#include "archive/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "archive/file_writing.h"
#include "archive/folder_tree.h"
#include "archive/zip_reader.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;

// The longest symbolic-link target the system takes.
constexpr std::size_t kMaxLinkTarget = 4095;

bool has_drive_prefix(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// The entry's name as folder and file names below the destination; none when the entry must
// be skipped: a NUL in the recorded name, a root or drive prefix, or more ".." parts at some
// point than names before them. "." and empty parts fall away.
std::optional<std::vector<std::string>> enclosed_parts(const ZipEntryInfo& info) {
  // The name came through a C string, so only the flag still tells of a NUL in it.
  if (info.name_has_nul) return std::nullopt;
  std::string_view name = info.name;
  if (name.starts_with('/') || has_drive_prefix(name)) return std::nullopt;
  std::vector<std::string> parts;
  for (std::string_view part : split_entry_name(name)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.emplace_back(part);
  }
  return parts;
}

// Whether a link placed link_depth folders below the destination, pointing at target, ends
// inside it however the links it passes are resolved: the target may climb only at its start
// and then only descend, so every link made this way resolves inside by the same rule.
bool link_stays_inside(std::string_view target, std::size_t link_depth) {
  if (target.empty() || target.starts_with('/') || has_drive_prefix(target) ||
      target.find('\0') != std::string_view::npos)
    return false;
  std::size_t climbs = 0;
  bool descended = false;
  for (std::string_view part : split_entry_name(target)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (descended) return false;
      ++climbs;
    } else {
      descended = true;
    }
  }
  return climbs <= link_depth;
}

// The mode a new file or folder is created with; the system masks it with the umask.
// Writers that record no permissions leave zero, and the defaults serve then.
mode_t creation_mode(const ZipEntryInfo& info, mode_t fallback) {
  mode_t bits = info.unix_mode ? mode_t(*info.unix_mode & 0777) : 0;
  return bits == 0 ? fallback : bits;
}

constexpr mode_t kFileMode = 0666;

std::string mebibytes(std::uint64_t bytes) {
  return std::to_string(bytes / 1048576 + (bytes % 1048576 != 0)) + " MB";
}

// One entry of the archive as the unpacking sees it before writing anything.
struct PlannedEntry {
  ZipEntryInfo info;
  // The names below the destination; none when the entry is skipped (unsafe or not chosen).
  std::optional<std::vector<std::string>> parts;
};

// A file entry whose file was made in the staging folder, waiting for its contents.
struct FileJob {
  std::size_t index;
  UniqueFd file;
  fs::path shown;
};

// What staging one entry gave: a skipped entry, a name made, or a file still to be filled.
struct Staged {
  bool skipped = false;
  std::optional<FileJob> job;
};

// Entries finish out of order on several threads; the page hears of them in index order, of
// each only once every entry before it has finished, and the failure that counts is the first
// in index order: what unpacking them one by one would report.
class EntryOutcomes {
 public:
  EntryOutcomes(const std::vector<PlannedEntry>& plan, const ExtractProgressSink& on_progress)
      : plan_(plan), on_progress_(on_progress), state_(plan.size(), State::pending) {}

  // written: false for a skipped entry, which no report names.
  void finished(std::size_t index, bool written) {
    std::lock_guard lock(mutex_);
    state_[index] = written ? State::written : State::skipped;
    const std::size_t count = plan_.size();
    for (; next_ < count && next_ < first_failure_ && state_[next_] != State::pending; ++next_) {
      if (!on_progress_ || state_[next_] != State::written ||
          (next_ % 10 != 0 && next_ != count - 1))
        continue;
      on_progress_(ExtractProgress{plan_[next_].info.name,
                                   std::uint32_t(float(next_ + 1) / float(count) * 100.0f)});
    }
  }

  void failed(std::size_t index, Failure failure) {
    std::lock_guard lock(mutex_);
    if (index >= first_failure_) return;
    first_failure_ = index;
    failure_ = std::move(failure);
  }

  // Whether an entry no longer matters, since one before it failed.
  bool moot(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return index > first_failure_;
  }

  std::optional<Failure> failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  enum class State : char { pending, written, skipped };
  const std::vector<PlannedEntry>& plan_;
  const ExtractProgressSink& on_progress_;
  mutable std::mutex mutex_;
  std::vector<State> state_;
  // The first entry not yet accounted for in the reports.
  std::size_t next_ = 0;
  std::size_t first_failure_ = SIZE_MAX;
  std::optional<Failure> failure_;
};

// File jobs handed from the thread that makes the names to the threads that fill the files.
// Bounded, so that few files are open at once.
class JobQueue {
 public:
  explicit JobQueue(std::size_t capacity) : capacity_(capacity) {}

  void push(FileJob job) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return jobs_.size() < capacity_; });
    jobs_.push_back(std::move(job));
    ready_.notify_one();
  }

  // The next job; none once the queue is closed and empty.
  std::optional<FileJob> pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !jobs_.empty() || closed_; });
    if (jobs_.empty()) return std::nullopt;
    FileJob job = std::move(jobs_.front());
    jobs_.pop_front();
    room_.notify_one();
    return job;
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }

 private:
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<FileJob> jobs_;
  bool closed_ = false;
};

std::string entry_failure(std::size_t index, const std::string& reason) {
  return "Không thể lấy file trong zip ở index " + std::to_string(index) + ": " + reason;
}

// Fills one staged file with its entry's contents.
Result<void> fill(ZipArchive& archive, FileJob& job) {
  auto entry = archive.open_entry(job.index);
  if (!entry) return fail(entry_failure(job.index, entry.error()));
  auto copied = entry->read([&](std::string_view chunk) -> Result<void> {
    return write_all(job.file.get(), chunk, job.shown);
  });
  if (!copied) return fail("Không thể ghi file giải nén: " + copied.error());
  if (job.file.close() != 0)
    return fail("Không thể ghi file giải nén: " + path_error(job.shown, errno));
  return {};
}

// The threads that fill the staged files, reading their entries side by side. They end, and
// are waited for, when the object ends, whichever way the thread making the names left.
class FillWorkers {
 public:
  FillWorkers(ZipArchive& archive, std::size_t count, JobQueue& queue, EntryOutcomes& outcomes)
      : queue_(queue) {
    for (std::size_t i = 0; i < count; ++i)
      threads_.emplace_back([&archive, &queue, &outcomes] {
        while (auto job = queue.pop()) {
          if (outcomes.moot(job->index)) continue;
          Result<void> filled;
          try {
            filled = fill(archive, *job);
          } catch (const std::exception& thrown) {
            filled = fail(std::string("Không thể ghi file giải nén: ") + thrown.what());
          }
          if (filled)
            outcomes.finished(job->index, true);
          else
            outcomes.failed(job->index, filled.failure());
        }
      });
  }

  ~FillWorkers() {
    queue_.close();
    for (auto& thread : threads_) thread.join();
  }

 private:
  JobQueue& queue_;
  std::vector<std::thread> threads_;
};

class Unpacker {
 public:
  Unpacker(ZipArchive& archive, fs::path destination, const ExtractProgressSink& on_progress,
           const std::vector<std::string>& only_folder, const ExtractLimits& limits)
      : archive_(archive),
        root_(std::move(destination)),
        on_progress_(on_progress),
        only_folder_(only_folder),
        limits_(limits) {}

  Result<ExtractSummary> run() {
    for (std::size_t i = 0; i < archive_.size(); ++i) {
      auto info = archive_.entry_info(i);
      if (!info) return fail(entry_failure(i, info.error()));
      auto parts = enclosed_parts(*info);
      if (parts && !chosen(*parts, info->is_folder())) parts.reset();
      plan_.push_back({std::move(info).value(), std::move(parts)});
    }

    std::error_code error;
    fs::create_directories(root_, error);
    if (error)
      return fail("Không thể tạo thư mục giải nén: " + root_.string() + ": " + error.message());
    UniqueFd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) return fail("Không thể tạo thư mục giải nén: " + path_error(root_, errno));
    if (auto fits = check_room(root.get()); !fits) return fits.failure();

    auto staging = StagingFolder::create(root_);
    if (!staging) return fail("Không thể tạo thư mục giải nén: " + staging.error());
    if (auto staged = stage_all(root.get(), *staging); !staged) return staged.failure();
    if (auto moved = merge_folder(staging->fd(), root.get(), root_); !moved)
      return fail("Không thể ghi file giải nén: " + moved.error());

    ExtractSummary summary;
    summary.skipped = skipped_;
    summary.unpacked = plan_.size() - skipped_;
    return summary;
  }

 private:
  // Whether an entry at parts is unpacked: any entry when no folder was chosen, else one
  // inside the chosen folder, the folder itself or a folder on the way to it.
  bool chosen(const std::vector<std::string>& parts, bool folder) const {
    if (only_folder_.empty()) return true;
    const std::size_t shared = std::min(parts.size(), only_folder_.size());
    if (!std::equal(only_folder_.begin(), only_folder_.begin() + shared, parts.begin()))
      return false;
    return folder || parts.size() > only_folder_.size();
  }

  // What the entries to be written state must fit in the cap and in the destination's free
  // space; each entry is then held to what it states.
  Result<void> check_room(int root) const {
    std::uint64_t total = 0;
    for (const auto& entry : plan_)
      if (entry.parts && !entry.info.is_folder())
        total = entry.info.size > UINT64_MAX - total ? UINT64_MAX : total + entry.info.size;
    if (total > limits_.max_total_bytes)
      return fail("File zip quá lớn để giải nén: " + mebibytes(total) +
                  " sau khi giải nén, tối đa " + mebibytes(limits_.max_total_bytes));
    struct statvfs space {};
    if (::fstatvfs(root, &space) != 0)
      return fail("Không thể tạo thư mục giải nén: " + path_error(root_, errno));
    const std::uint64_t free_bytes = std::uint64_t(space.f_bavail) * space.f_frsize;
    if (total > free_bytes)
      return fail("Không đủ dung lượng trống để giải nén: cần " + mebibytes(total) + ", " +
                  root_.string() + " chỉ còn " + mebibytes(free_bytes));
    return {};
  }

  // One per core (at most eight) or as the limits say, and no more than there are files.
  std::size_t thread_count() const {
    std::size_t files = 0;
    for (const auto& entry : plan_)
      files += entry.parts && !entry.info.is_folder() && !entry.info.is_symlink();
    const std::size_t wanted =
        limits_.threads ? limits_.threads : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    return std::clamp<std::size_t>(files, 1, wanted);
  }

  // Makes every name in the staging folder on this thread, in index order, while the workers
  // fill the files.
  Result<void> stage_all(int root, const StagingFolder& staging) {
    const std::size_t threads = thread_count();
    EntryOutcomes outcomes(plan_, on_progress_);
    JobQueue queue(2 * threads);
    {
      FillWorkers workers(archive_, threads, queue, outcomes);
      FolderWalk existing(root, root_, false), staged(staging.fd(), root_, true);
      for (std::size_t i = 0; i < plan_.size() && !outcomes.moot(i); ++i) {
        auto job = stage(i, existing, staged, staging.name());
        if (!job) {
          outcomes.failed(i, job.failure());
          break;
        }
        if (job->job)
          queue.push(std::move(*job->job));
        else
          outcomes.finished(i, !job->skipped);
      }
    }
    if (auto failure = outcomes.failure()) return *failure;
    return {};
  }

  // Makes entry i's name in the staging folder, once it is clear that it can take its place in
  // the destination later. A file entry is left as a job for its contents.
  Result<Staged> stage(std::size_t i, FolderWalk& existing, FolderWalk& staged,
                       const std::string& staging_name) {
    const PlannedEntry& entry = plan_[i];
    if (!entry.parts) return skip();
    const auto& parts = *entry.parts;
    const ZipEntryInfo& info = entry.info;
    fs::path shown = root_;
    for (const auto& part : parts) shown /= part;
    // The staging folder's own name is taken while the archive is unpacked.
    if (!parts.empty() && parts[0] == staging_name)
      return fail((info.is_folder() ? "Không thể tạo thư mục giải nén: "
                                    : "Không thể tạo thư mục cha giải nén: ") +
                  path_error(root_ / staging_name, EEXIST));

    if (info.is_folder()) {
      if (auto there = existing.open(parts, parts.size()); !there)
        return fail("Không thể tạo thư mục giải nén: " + there.error());
      auto folder = staged.open(parts, parts.size(), creation_mode(info, kFolderMode) | S_IRWXU);
      if (!folder) return fail("Không thể tạo thư mục giải nén: " + folder.error());
      return Staged{};
    }
    if (parts.empty()) return fail("Không thể tạo file giải nén: " + path_error(shown, EISDIR));
    const std::string& name = parts.back();

    std::optional<std::string> link_target;
    if (info.is_symlink()) {
      auto target = read_link(i, parts);
      if (!target) return target.failure();
      if (!*target) return skip();
      link_target = std::move(**target);
    }

    auto there = existing.open(parts, parts.size() - 1);
    if (!there) return fail("Không thể tạo thư mục cha giải nén: " + there.error());
    if (auto replaced = replaceable(*there, name, shown); !replaced)
      return fail("Không thể tạo file giải nén: " + replaced.error());
    auto parent = staged.open(parts, parts.size() - 1);
    if (!parent) return fail("Không thể tạo thư mục cha giải nén: " + parent.error());
    if (auto cleared = clear_place(*parent, name, shown); !cleared)
      return fail("Không thể tạo file giải nén: " + cleared.error());

    if (link_target) {
      if (::symlinkat(link_target->c_str(), *parent, name.c_str()) != 0)
        return fail("Không thể tạo file giải nén: " + path_error(shown, errno));
      return Staged{};
    }
    UniqueFd file(::openat(*parent, name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           creation_mode(info, kFileMode)));
    if (file.get() < 0) return fail("Không thể tạo file giải nén: " + path_error(shown, errno));
    return Staged{.job = FileJob{i, std::move(file), std::move(shown)}};
  }

  Staged skip() {
    ++skipped_;
    return Staged{.skipped = true};
  }

  // A link entry's target; none when the link is skipped, as it would lead outside.
  Result<std::optional<std::string>> read_link(std::size_t i,
                                               const std::vector<std::string>& parts) {
    auto entry = archive_.open_entry(i);
    if (!entry) return fail(entry_failure(i, entry.error()));
    std::string target;
    bool too_long = false;
    auto read = entry->read([&](std::string_view chunk) -> Result<void> {
      if (target.size() + chunk.size() > kMaxLinkTarget) {
        too_long = true;
        return fail("link target too long");
      }
      target.append(chunk);
      return {};
    });
    // Counted from the chosen folder, which a chosen link lies strictly inside.
    const std::size_t link_depth = parts.size() - 1 - only_folder_.size();
    if (too_long || (read && !link_stays_inside(target, link_depth))) return std::nullopt;
    if (!read) return fail("Không thể ghi file giải nén: " + read.error());
    return target;
  }

  ZipArchive& archive_;
  fs::path root_;
  const ExtractProgressSink& on_progress_;
  const std::vector<std::string>& only_folder_;
  const ExtractLimits& limits_;
  std::vector<PlannedEntry> plan_;
  std::size_t skipped_ = 0;
};

}  // namespace

nlohmann::ordered_json extract_progress_json(const ExtractProgress& progress) {
  return {{"current_file", progress.current_file},
          {"percent", progress.percent},
          {"phase", "extracting"}};
}

Result<ExtractSummary> extract_zip(const fs::path& archive, const fs::path& destination,
                                   const ExtractProgressSink& on_progress,
                                   const std::vector<std::string>& only_folder,
                                   const ExtractLimits& limits) {
  auto opened = ZipArchive::open(archive);
  if (!opened) return opened.failure();
  return Unpacker(*opened, destination, on_progress, only_folder, limits).run();
}

}  // namespace sorelvian
