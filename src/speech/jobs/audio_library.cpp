#include "speech/jobs/audio_library.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/os_text.h"
#include "platform/unicode_text.h"
#include "speech/jobs/job_files.h"
#include "support/path_rules.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultLibrarySpeaker = "Pellarine";
constexpr std::string_view kFinishedStatusLog = "Hoàn thành";
// Unfinished jobs, which the library lists until they hold an audio file.
constexpr std::array<std::string_view, 4> kUnfinishedStatuses = {kStatusPlanning, kStatusGenerating,
                                                                 kStatusRunning, kStatusFailed};

std::string error_text(int error) {
  return std::error_code(error, std::system_category()).message();
}

std::uint64_t milliseconds_since_1970(std::int64_t seconds, std::uint32_t nanoseconds) {
  if (seconds < 0) return 0;
  return static_cast<std::uint64_t>(seconds) * 1000 + nanoseconds / 1000000;
}

std::uint64_t now_milliseconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto count = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

// A folder's creation time, or now when the file system does not tell it.
std::uint64_t folder_created_at(const fs::path& folder) {
  struct statx info;
  if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_BTIME, &info) != 0 ||
      !(info.stx_mask & STATX_BTIME)) {
    return now_milliseconds();
  }
  return milliseconds_since_1970(info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
}

// The names in a folder in listing order, or the reason it cannot be listed.
Result<std::vector<std::string>> list_names(const fs::path& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return fail(error_text(errno));
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  return names;
}

std::optional<struct stat> status_of(const fs::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

std::uint32_t estimated_seconds(std::string_view text) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(
      count_characters(text) / 15, std::numeric_limits<std::uint32_t>::max()));
}

// What every entry of one job folder shares.
struct FolderFacts {
  std::string text;
  std::string metadata_speaker;
  JobState state;
};

FolderFacts read_folder_facts(const fs::path& folder) {
  FolderFacts facts;
  facts.state = read_job_state(folder);
  auto metadata = read_job_metadata(folder);
  facts.text = metadata.text.value_or("");
  facts.metadata_speaker = metadata.speaker.value_or(std::string(kDefaultLibrarySpeaker));
  if (facts.text.empty()) {
    if (auto input = read_job_text(folder)) facts.text = std::string(trim_unicode_space(*input));
  }
  return facts;
}

void add_file_entries(const fs::path& folder, const std::vector<std::string>& names,
                      const FolderFacts& facts, std::vector<AudioEntry>& entries) {
  for (const auto& file_name : names) {
    auto format = library_audio_format(file_name);
    if (!format) continue;
    const fs::path path = folder / file_name;
    auto info = status_of(path);
    if (!info || !S_ISREG(info->st_mode)) continue;
    AudioEntry entry;
    entry.id = path_to_text(path);
    entry.name = is_valid_utf8(file_name) ? file_name : "";
    entry.text = facts.text;
    entry.speaker = facts.metadata_speaker;
    entry.format = *format;
    entry.size = static_cast<std::uint64_t>(info->st_size);
    entry.duration = estimated_seconds(facts.text);
    entry.created_at = milliseconds_since_1970(info->st_mtim.tv_sec,
                                               static_cast<std::uint32_t>(info->st_mtim.tv_nsec));
    entry.file_path = entry.id;
    entry.status = facts.state.status.value_or(std::string(kStatusGenerated));
    entry.process = facts.state.process.value_or(100);
    entry.status_log = facts.state.status_log.value_or(std::string(kFinishedStatusLog));
    entries.push_back(std::move(entry));
  }
}

std::optional<AudioEntry> job_entry(const fs::path& folder, const std::string& folder_name,
                                    const FolderFacts& facts) {
  // A status read means config.json was there to read.
  const auto& status = facts.state.status;
  if (!status || std::find(kUnfinishedStatuses.begin(), kUnfinishedStatuses.end(), *status) ==
                     kUnfinishedStatuses.end()) {
    return std::nullopt;
  }
  AudioEntry entry;
  entry.id = path_to_text(folder);
  if (facts.state.file_name) {
    entry.name = *facts.state.file_name;
  } else {
    entry.name = is_valid_utf8(folder_name) ? folder_name : "Audio";
  }
  entry.text = facts.text;
  entry.speaker = facts.state.speaker.value_or(std::string(kDefaultLibrarySpeaker));
  entry.format = std::string(kJobEntryFormat);
  entry.created_at = folder_created_at(folder);
  entry.file_path = entry.id;
  entry.status = status;
  entry.process = facts.state.process;
  entry.status_log = facts.state.status_log;
  return entry;
}

// The entries of one folder of the output folder, in the order they are found: its audio
// files, or else the job it holds. Nothing when it is no folder or cannot be listed.
std::vector<AudioEntry> folder_entries(const fs::path& output_dir, const std::string& folder_name) {
  const fs::path folder = output_dir / folder_name;
  auto folder_info = status_of(folder);
  if (!folder_info || !S_ISDIR(folder_info->st_mode)) return {};
  auto names = list_names(folder);
  if (!names) return {};
  const FolderFacts facts = read_folder_facts(folder);
  std::vector<AudioEntry> entries;
  add_file_entries(folder, *names, facts, entries);
  if (entries.empty()) {
    if (auto entry = job_entry(folder, folder_name, facts)) entries.push_back(std::move(*entry));
  }
  return entries;
}

// A library is thousands of small files, read one by one mostly waiting for the disk; a few
// threads keep several reads under way. A small library is read on the calling thread alone.
constexpr std::size_t kScanThreads = 4;
constexpr std::size_t kFoldersPerThread = 32;

// Calls work(i) for every i below count, on up to kScanThreads threads (the caller's among
// them); returns when all are done, rethrowing the first exception one of them raised.
void run_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work) {
  const std::size_t threads = std::clamp<std::size_t>(count / kFoldersPerThread, 1, kScanThreads);
  std::atomic<std::size_t> next{0};
  std::mutex failure_lock;
  std::exception_ptr failure;
  auto drain = [&] {
    try {
      for (std::size_t i = next++; i < count; i = next++) work(i);
    } catch (...) {
      std::lock_guard lock(failure_lock);
      if (!failure) failure = std::current_exception();
      next = count;
    }
  };
  {
    std::vector<std::jthread> helpers;
    // A thread that cannot be started leaves its share to the others.
    try {
      for (std::size_t i = 1; i < threads; ++i) helpers.emplace_back(drain);
    } catch (const std::system_error&) {
    }
    drain();
  }
  if (failure) std::rethrow_exception(failure);
}

bool is_bookkeeping_name(std::string_view name) {
  return name == kJobConfigFile || name == kJobMetadataFile || name == kJobTextFile ||
         name == kGenerationPlanFile || is_job_temporary_file(name);
}

// The depths of what the library deletes below the output folder.
constexpr std::size_t kJobFolderDepth = 1;
constexpr std::size_t kAudioFileDepth = 2;

// How many parts below the output folder a path lies, compared part by part as written
// ("." and ".." taken away first); none when it lies elsewhere, at the output folder itself,
// or when either is relative.
std::optional<std::size_t> depth_below(const fs::path& output_dir, const fs::path& path) {
  if (!output_dir.is_absolute() || !path.is_absolute()) return std::nullopt;
  auto normal = [](const fs::path& p) {
    fs::path out = p.lexically_normal();
    return out.has_filename() ? out : out.parent_path();
  };
  const fs::path relative = normal(path).lexically_relative(normal(output_dir));
  std::size_t depth = 0;
  for (const auto& part : relative) {
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    ++depth;
  }
  if (depth == 0) return std::nullopt;
  return depth;
}

// The path with its links resolved, when it lies depth parts below the output folder both as
// written and once resolved: a link inside the library cannot lead out of it, and a path
// through a link outside cannot lead in.
std::optional<fs::path> resolve_in_library(const fs::path& path, const fs::path& output_dir,
                                           std::size_t depth) {
  if (depth_below(output_dir, path) != depth) return std::nullopt;
  std::error_code error;
  const fs::path real_output = fs::canonical(output_dir, error);
  if (error) return std::nullopt;
  fs::path real = fs::canonical(path, error);
  if (error || depth_below(real_output, real) != depth) return std::nullopt;
  return real;
}

std::string refusal_prefix(bool is_file) {
  return is_file ? "Không xóa được file: " : "Không xóa được thư mục: ";
}

}  // namespace

nlohmann::ordered_json to_json(const AudioEntry& entry) {
  auto optional_value = [](const auto& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json object;
  object["id"] = entry.id;
  object["name"] = entry.name;
  object["text"] = entry.text;
  object["speaker"] = entry.speaker;
  object["format"] = entry.format;
  object["size"] = entry.size;
  object["duration"] = entry.duration;
  object["createdAt"] = entry.created_at;
  object["filePath"] = entry.file_path;
  object["status"] = optional_value(entry.status);
  object["process"] = optional_value(entry.process);
  object["statusLog"] = optional_value(entry.status_log);
  return object;
}

std::optional<std::string> library_audio_format(std::string_view file_name) {
  if (file_name.starts_with("output_") || file_name.find(".tmp") != std::string_view::npos ||
      file_name.find(".temp") != std::string_view::npos) {
    return std::nullopt;
  }
  // A name whose only full stop is its first character (".wav") has no extension.
  auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  auto format = audio_format_named(file_name.substr(dot + 1));
  if (!format) return std::nullopt;
  return std::string(*format);
}

Result<std::vector<AudioEntry>> scan_audio_files(const fs::path& output_dir) {
  auto info = status_of(output_dir);
  if (!info || !S_ISDIR(info->st_mode)) return std::vector<AudioEntry>{};
  auto folder_names = list_names(output_dir);
  if (!folder_names) return fail("Không đọc được thư mục: " + folder_names.error());

  // Each folder is read on its own, in parallel; the results are joined in listing order.
  std::vector<std::vector<AudioEntry>> by_folder(folder_names->size());
  run_in_parallel(folder_names->size(), [&](std::size_t index) {
    by_folder[index] = folder_entries(output_dir, (*folder_names)[index]);
  });
  std::vector<AudioEntry> entries;
  for (auto& found : by_folder) std::move(found.begin(), found.end(), std::back_inserter(entries));
  std::stable_sort(entries.begin(), entries.end(), [](const AudioEntry& a, const AudioEntry& b) {
    return a.created_at > b.created_at;
  });
  return entries;
}

Result<std::optional<LibraryItem>> library_item_at(const fs::path& file_path,
                                                   const fs::path& output_dir) {
  auto info = status_of(file_path);
  if (!info || !(S_ISREG(info->st_mode) || S_ISDIR(info->st_mode))) return std::nullopt;
  const bool is_file = S_ISREG(info->st_mode);
  // The output folder comes from the settings file, which anything may have written.
  if (auto usable = check_path_text(output_dir.native()); !usable)
    return fail(refusal_prefix(is_file) + "thư mục lưu trữ audio trong cài đặt: " + usable.error());
  if (is_file) {
    auto real = resolve_in_library(file_path, output_dir, kAudioFileDepth);
    if (!real || !library_audio_format(real->filename().native()))
      return fail(refusal_prefix(true) + "file không phải file audio trong thư mục lưu trữ audio");
    return LibraryItem{std::move(*real), true};
  }
  auto real = resolve_in_library(file_path, output_dir, kJobFolderDepth);
  if (!real)
    return fail(refusal_prefix(false) + "thư mục không nằm ngay trong thư mục lưu trữ audio");
  return LibraryItem{std::move(*real), false};
}

Result<void> delete_audio_file(const fs::path& file_path, const fs::path& output_dir) {
  auto item = library_item_at(file_path, output_dir);
  if (!item) return item.failure();
  if (!*item) return {};
  const fs::path& real = (*item)->real;
  if (!(*item)->is_file) {
    std::error_code error;
    fs::remove_all(real, error);
    if (error) return fail(refusal_prefix(false) + error.message());
    return {};
  }
  if (::unlink(real.c_str()) != 0) return fail(refusal_prefix(true) + error_text(errno));
  // A job folder left with nothing but its bookkeeping goes with its last audio file.
  const fs::path folder = real.parent_path();
  auto names = list_names(folder);
  if (!names) return {};
  if (std::all_of(names->begin(), names->end(), is_bookkeeping_name)) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  return {};
}

}  // namespace sorelvian
