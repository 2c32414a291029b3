#include "speech/jobs/schedule.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/os_text.h"
#include "platform/unicode_text.h"
#include "speech/jobs/job_files.h"
#include "support/file_replace.h"
#include "support/plain_text.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;

bool is_folder(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The largest number among the folders named prefix + number; none when none counts or the
// output folder cannot be listed.
std::optional<std::uint32_t> largest_job_number(const fs::path& output_dir,
                                                std::string_view prefix) {
  DIR* listing = ::opendir(output_dir.c_str());
  if (!listing) return std::nullopt;
  std::optional<std::uint32_t> largest;
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) || !is_valid_utf8(name)) continue;
    // The rest is a plain decimal number: "+7" and "007" count, "-3", "12a" and "" do not.
    auto number = parse_u32(name.substr(prefix.size()));
    if (!number || (largest && *number <= *largest)) continue;
    if (is_folder(output_dir / name)) largest = number;
  }
  ::closedir(listing);
  return largest;
}

constexpr std::uint32_t kLastNumber = std::numeric_limits<std::uint32_t>::max();

// Job numbers are 32-bit; a date whose folders reach the last one takes no further job.
std::string numbers_used_up(const std::string& date_str) {
  return "Không thể tạo thư mục lên lịch: đã dùng hết số thứ tự thư mục cho ngày " + date_str;
}

}  // namespace

Result<std::string> create_schedule_folder(const ScheduleArgs& args) {
  const fs::path output_dir = args.output_dir;
  struct stat info;
  if (::stat(output_dir.c_str(), &info) != 0) {
    std::error_code error;
    fs::create_directories(output_dir, error);
    if (error) return fail("Không thể tạo thư mục gốc: " + error.message());
  }

  const std::string prefix = args.date_str + "_Audio_";
  const auto largest = largest_job_number(output_dir, prefix);
  if (largest == kLastNumber) return fail(numbers_used_up(args.date_str));
  std::uint32_t number = largest ? *largest + 1 : 1;

  // The listing and the creation are two steps, so another call may take the number in
  // between: the folder is made exclusively, and a folder made meanwhile means the next number.
  fs::path job_folder;
  for (;; ++number) {
    job_folder = output_dir / (prefix + std::to_string(number));
    int made = ::mkdir(job_folder.c_str(), 0777);
    if (made != 0 && errno == ENOENT) {
      // The output folder went away after it was made above: it is made again.
      std::error_code error;
      fs::create_directories(job_folder.parent_path(), error);
      if (error) return fail("Không thể tạo thư mục lên lịch: " + error.message());
      made = ::mkdir(job_folder.c_str(), 0777);
    }
    if (made == 0) break;
    const int error = errno;
    if (error != EEXIST || !is_folder(job_folder)) {
      return fail("Không thể tạo thư mục lên lịch: " +
                  std::error_code(error, std::system_category()).message());
    }
    if (number == kLastNumber) return fail(numbers_used_up(args.date_str));
  }

  if (auto written = write_job_text(job_folder, args.text); !written) {
    return fail("Không thể ghi file text_input.txt: " + written.error());
  }

  nlohmann::json config = {
      {"emotion", args.emotion},
      {"emphasis", args.emphasis},
      {"file_name", job_file_name(args.file_name, args.output_format, job_folder, args.speaker)},
      {"format", default_format(args.output_format)},
      {"pause", args.pause},
      {"pitch", args.pitch},
      {"process", 0},
      {"rate", args.rate},
      {"speaker", default_speaker(args.speaker)},
      {"status", std::string(kStatusPlanning)},
      {"status_log", ""},
  };
  if (auto written = replace_file(job_folder / kJobConfigFile, job_file_text(config)); !written) {
    return fail("Không thể ghi file config.json: " + written.error());
  }
  return path_to_text(job_folder);
}

}  // namespace sorelvian
