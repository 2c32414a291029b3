#include "speech/jobs/audio_library.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include "platform/folder_at.h"
#include "platform/os_text.h"
#include "platform/unicode_text.h"
#include "speech/jobs/job_files.h"
#include "support/parallel_work.h"
#include "support/path_rules.h"
#include "support/unique_fd.h"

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

// The open folder's creation time, or now when the file system does not tell it.
std::uint64_t folder_created_at(int folder) {
  struct statx info;
  if (::statx(folder, "", AT_EMPTY_PATH, STATX_BTIME, &info) != 0 ||
      !(info.stx_mask & STATX_BTIME)) {
    return now_milliseconds();
  }
  return milliseconds_since_1970(info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
}

// One name of a folder's listing with the type the listing gives it (DT_UNKNOWN where the file
// system tells none), which spares a look at each entry that cannot be what is looked for.
struct Listed {
  std::string name;
  unsigned char type;
};

// A folder opened for listing and for reading what it holds: a link is followed, and what is
// no folder fails ("Not a directory"). Never waits, whatever the name turns out to be.
UniqueFd open_listing_at(int parent, const char* name) {
  return UniqueFd(
      ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
}

// What the open folder lists from where its listing stands (its start, once opened), in
// listing order ("." and ".." left out), or the reason it cannot be listed.
Result<std::vector<Listed>> list_folder(int folder) {
  std::vector<Listed> names;
  alignas(dirent64) char buffer[32768];
  for (;;) {
    const ssize_t got = ::getdents64(folder, buffer, sizeof buffer);
    if (got < 0) return fail(error_text(errno));
    if (got == 0) return names;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.push_back({std::string(name), entry->d_type});
    }
  }
}

// Whether an entry of a type the listing gave may be, once a link is followed, of the type
// wanted (DT_DIR or DT_REG).
bool may_be(unsigned char listed, unsigned char wanted) {
  return listed == wanted || listed == DT_LNK || listed == DT_UNKNOWN;
}

// Whether the listed entry of the open folder is a folder itself, not a link to one.
bool is_own_folder(int parent, const Listed& listed) {
  if (listed.type != DT_UNKNOWN) return listed.type == DT_DIR;
  struct stat info;
  return ::fstatat(parent, listed.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(info.st_mode);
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

FolderFacts read_folder_facts(int folder) {
  FolderFacts facts;
  facts.state = read_job_state_at(folder);
  auto metadata = read_job_metadata_at(folder);
  facts.text = metadata.text.value_or("");
  facts.metadata_speaker = metadata.speaker.value_or(std::string(kDefaultLibrarySpeaker));
  if (facts.text.empty()) {
    if (auto input = read_job_text_at(folder)) facts.text = std::string(trim_unicode_space(*input));
  }
  return facts;
}

void add_file_entries(const fs::path& folder, int open_folder, const std::vector<Listed>& names,
                      const FolderFacts& facts, std::vector<AudioEntry>& entries) {
  for (const auto& [file_name, type] : names) {
    if (!may_be(type, DT_REG)) continue;
    auto format = library_audio_format(file_name);
    if (!format) continue;
    struct stat info;
    if (::fstatat(open_folder, file_name.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode))
      continue;
    const fs::path path = folder / file_name;
    AudioEntry entry;
    entry.id = path_to_text(path);
    entry.name = is_valid_utf8(file_name) ? file_name : "";
    entry.text = facts.text;
    entry.speaker = facts.metadata_speaker;
    entry.format = *format;
    entry.size = static_cast<std::uint64_t>(info.st_size);
    entry.duration = estimated_seconds(facts.text);
    entry.created_at = milliseconds_since_1970(info.st_mtim.tv_sec,
                                               static_cast<std::uint32_t>(info.st_mtim.tv_nsec));
    entry.file_path = entry.id;
    entry.status = facts.state.status.value_or(std::string(kStatusGenerated));
    entry.process = facts.state.process.value_or(100);
    entry.status_log = facts.state.status_log.value_or(std::string(kFinishedStatusLog));
    entries.push_back(std::move(entry));
  }
}

std::optional<AudioEntry> job_entry(const fs::path& folder, int open_folder,
                                    const std::string& folder_name, const FolderFacts& facts) {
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
  entry.created_at = folder_created_at(open_folder);
  entry.file_path = entry.id;
  entry.status = status;
  entry.process = facts.state.process;
  entry.status_log = facts.state.status_log;
  return entry;
}

// The entries of one folder of the open output folder, in the order they are found: its audio
// files, or else the job it holds. Nothing when it is no folder or cannot be listed. A job
// left "generating" goes to settle first, and is read again once settled.
std::vector<AudioEntry> folder_entries(int library, const fs::path& output_dir,
                                       const Listed& listed, const GeneratingJobCheck& settle) {
  if (!may_be(listed.type, DT_DIR)) return {};
  const fs::path folder = output_dir / listed.name;
  auto settled = [&] { return settle && is_own_folder(library, listed) && settle(folder); };
  const UniqueFd job = open_listing_at(library, listed.name.c_str());
  if (job.get() < 0) {
    // A folder that may be entered but not listed still has its job ended.
    if (errno == EACCES) (void)settled();
    return {};
  }
  auto names = list_folder(job.get());
  if (!names) return {};
  FolderFacts facts = read_folder_facts(job.get());
  if (facts.state.status == kStatusGenerating && settled()) {
    if (::lseek(job.get(), 0, SEEK_SET) != 0) return {};
    names = list_folder(job.get());
    if (!names) return {};
    facts = read_folder_facts(job.get());
  }
  std::vector<AudioEntry> entries;
  add_file_entries(folder, job.get(), *names, facts, entries);
  if (entries.empty()) {
    if (auto entry = job_entry(folder, job.get(), listed.name, facts))
      entries.push_back(std::move(*entry));
  }
  return entries;
}

// A library is thousands of small folders, each read in a few system calls and two small JSON
// files; a small library is read on the calling thread alone.
constexpr std::size_t kFoldersPerThread = 32;

std::size_t scan_threads(std::size_t folders) {
  return std::clamp<std::size_t>(folders / kFoldersPerThread, 1, file_work_threads());
}

bool is_bookkeeping_name(std::string_view name) {
  return name == kJobConfigFile || name == kJobMetadataFile || name == kJobTextFile ||
         name == kGenerationPlanFile || is_job_temporary_file(name);
}

// The audio format a name ends in, as a job's audio and the speech server's working files do.
// A name whose only full stop is its first character (".wav") has no extension.
std::optional<std::string_view> audio_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return audio_format_named(name.substr(dot + 1));
}

std::optional<struct stat> entry_status(int folder, const std::string& name) {
  struct stat info;
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return info;
}

bool is_regular_at(int folder, const std::string& name) {
  auto info = entry_status(folder, name);
  return info && S_ISREG(info->st_mode);
}

// Whether what a job folder holds at name is the job's own: one of its files or audio files,
// or the speech server's folder of segments holding nothing but segments. A link is no file
// of a job, whatever it points at.
bool is_job_entry(int job, const std::string& name) {
  auto info = entry_status(job, name);
  if (!info) return false;
  if (S_ISREG(info->st_mode)) return is_bookkeeping_name(name) || audio_extension(name);
  if (!S_ISDIR(info->st_mode) || name != kSegmentsFolder) return false;
  auto segments = open_folder_at(job, name);
  if (!segments) return false;
  auto names = folder_names(segments->get());
  return names && std::all_of(names->begin(), names->end(), [&](const std::string& segment) {
           return segment.starts_with(kWorkingFilePrefix) && audio_extension(segment) &&
                  is_regular_at(segments->get(), segment);
         });
}

// Why the open folder, listed as names, is no job folder; none when it is one. Only a folder
// the program or its speech server made is removed whole: the library may be a folder that
// also holds the user's own folders.
std::optional<std::string> why_no_job_folder(int job, const std::vector<std::string>& names) {
  const std::string config(kJobConfigFile);
  const std::string metadata(kJobMetadataFile);
  if (!is_regular_at(job, config) && !is_regular_at(job, metadata))
    return "thư mục không phải thư mục công việc: không có config.json hay metadata.json";
  for (const auto& name : names)
    if (!is_job_entry(job, name))
      return "thư mục không phải thư mục công việc: \"" + lossy_utf8(name) +
             "\" không phải file của công việc";
  return std::nullopt;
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

// The path and the output folder with their links resolved, when the path lies depth parts
// below the output folder both as written and once resolved: a link inside the library cannot
// lead out of it, and a path through a link outside cannot lead in.
std::optional<LibraryItem> resolve_in_library(const fs::path& path, const fs::path& output_dir,
                                              std::size_t depth, bool is_file) {
  if (depth_below(output_dir, path) != depth) return std::nullopt;
  std::error_code error;
  fs::path real_output = fs::canonical(output_dir, error);
  if (error) return std::nullopt;
  fs::path real = fs::canonical(path, error);
  if (error || depth_below(real_output, real) != depth) return std::nullopt;
  return LibraryItem{std::move(real), std::move(real_output), is_file};
}

// Removes the names listed in the open job folder, then the folder when that has left it
// empty. Going through the folder that was looked at keeps the removal to what was listed,
// even when another folder takes the job folder's name meanwhile.
Result<void> remove_job_folder(int library, const std::string& job_name, int job,
                               const std::vector<std::string>& names) {
  for (const auto& name : names)
    if (auto removed = remove_tree_at(job, name); !removed) return removed;
  if (::unlinkat(library, job_name.c_str(), AT_REMOVEDIR) != 0) return fail(error_text(errno));
  return {};
}

constexpr std::string_view kNoAudioFile = "file không phải file audio trong thư mục lưu trữ audio";

std::string refusal_prefix(bool is_file) {
  return is_file ? "Không xóa được file: " : "Không xóa được thư mục: ";
}

}  // namespace

std::optional<std::string> library_audio_format(std::string_view file_name) {
  if (file_name.starts_with(kWorkingFilePrefix) ||
      file_name.find(".tmp") != std::string_view::npos ||
      file_name.find(".temp") != std::string_view::npos) {
    return std::nullopt;
  }
  auto format = audio_extension(file_name);
  if (!format) return std::nullopt;
  return std::string(*format);
}

Result<std::vector<AudioEntry>> scan_audio_files(const fs::path& output_dir,
                                                 const GeneratingJobCheck& settle) {
  auto info = status_of(output_dir);
  if (!info || !S_ISDIR(info->st_mode)) return std::vector<AudioEntry>{};
  const UniqueFd library = open_listing_at(AT_FDCWD, output_dir.c_str());
  if (library.get() < 0) return fail("Không đọc được thư mục: " + error_text(errno));
  auto job_folders = list_folder(library.get());
  if (!job_folders) return fail("Không đọc được thư mục: " + job_folders.error());

  // Each folder is read on its own, in parallel; the results are joined in listing order.
  std::vector<std::vector<AudioEntry>> by_folder(job_folders->size());
  run_in_parallel(job_folders->size(), scan_threads(job_folders->size()), [&](std::size_t index) {
    by_folder[index] = folder_entries(library.get(), output_dir, (*job_folders)[index], settle);
  });
  // Newest first; of equal times, the one found first (by folder, then within its folder).
  // Sorted as places, so that each entry moves once, into its place in the result.
  struct Place {
    std::uint64_t created_at;
    std::uint32_t folder;
    std::uint32_t index;
  };
  std::vector<Place> places;
  for (std::uint32_t folder = 0; folder < by_folder.size(); ++folder)
    for (std::uint32_t index = 0; index < by_folder[folder].size(); ++index)
      places.push_back({by_folder[folder][index].created_at, folder, index});
  std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
    if (a.created_at != b.created_at) return a.created_at > b.created_at;
    return a.folder != b.folder ? a.folder < b.folder : a.index < b.index;
  });
  std::vector<AudioEntry> entries;
  entries.reserve(places.size());
  for (const auto& place : places)
    entries.push_back(std::move(by_folder[place.folder][place.index]));
  return entries;
}

Result<std::optional<LibraryItem>> library_item_at(const fs::path& file_path,
                                                   const fs::path& output_dir) {
  auto info = status_of(file_path);
  if (!info || !(S_ISREG(info->st_mode) || S_ISDIR(info->st_mode))) return std::nullopt;
  const bool is_file = S_ISREG(info->st_mode);
  // The output folder comes from the settings file, which anything may have written.
  if (auto usable = check_library_folder(output_dir.native()); !usable)
    return fail(refusal_prefix(is_file) + "thư mục lưu trữ audio trong cài đặt: " + usable.error());
  if (is_file) {
    auto item = resolve_in_library(file_path, output_dir, kAudioFileDepth, true);
    if (!item || !library_audio_format(item->real.filename().native()))
      return fail(refusal_prefix(true) + std::string(kNoAudioFile));
    return item;
  }
  auto item = resolve_in_library(file_path, output_dir, kJobFolderDepth, false);
  if (!item)
    return fail(refusal_prefix(false) + "thư mục không nằm ngay trong thư mục lưu trữ audio");
  return item;
}

Result<void> delete_audio_file(const fs::path& file_path, const fs::path& output_dir) {
  auto item = library_item_at(file_path, output_dir);
  if (!item) return item.failure();
  if (!*item) return {};
  const bool is_file = (*item)->is_file;
  auto refused = [is_file](const std::string& reason) {
    return Result<void>(fail(refusal_prefix(is_file) + reason));
  };
  // The check above went by names. What goes is reached from the library's folder one name at
  // a time without following a link, so a folder swapped for a link in between makes the
  // deletion fail rather than lead it out of the library.
  auto library = open_folder_at(AT_FDCWD, (*item)->library);
  if (!library) return refused(library.error());
  const fs::path relative = (*item)->real.lexically_relative((*item)->library);
  const std::string job_name = relative.begin()->native();
  auto job = open_folder_at(library->get(), job_name);
  if (!job) return refused(job.error());
  if (!is_file) {
    auto names = folder_names(job->get());
    if (!names) return refused(names.error());
    if (auto reason = why_no_job_folder(job->get(), *names)) return refused(*reason);
    if (auto removed = remove_job_folder(library->get(), job_name, job->get(), *names); !removed)
      return refused(removed.error());
    return {};
  }
  const std::string file_name = relative.filename().native();
  struct stat info {};
  if (::fstatat(job->get(), file_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? Result<void>() : refused(error_text(errno));
  if (!S_ISREG(info.st_mode)) return refused(std::string(kNoAudioFile));
  if (::unlinkat(job->get(), file_name.c_str(), 0) != 0) return refused(error_text(errno));
  // A job folder left with nothing but its bookkeeping goes with its last audio file.
  auto names = folder_names(job->get());
  if (names && std::all_of(names->begin(), names->end(), is_bookkeeping_name))
    (void)remove_job_folder(library->get(), job_name, job->get(), *names);
  return {};
}

}  // namespace sorelvian
