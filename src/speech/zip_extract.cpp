#include "speech/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "speech/file_writing.h"
#include "speech/zip_reader.h"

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

constexpr mode_t kFileMode = 0666, kFolderMode = 0777;

// Opens one folder below parent, creating it with mode when missing. A symbolic link in its
// place is refused: a link that an archive left must never carry later entries elsewhere.
Result<UniqueFd> enter_folder(int parent, const std::string& name, mode_t mode,
                              const fs::path& shown) {
  if (::mkdirat(parent, name.c_str(), mode) != 0 && errno != EEXIST)
    return fail(path_error(shown, errno));
  int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    struct stat status {};
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode))
      return fail(shown.string() + ": a symbolic link, which unpacking does not follow");
    return fail(path_error(shown, error));
  }
  return UniqueFd(fd);
}

// The destination and the folders below it that the archive names, created as needed.
class Destination {
 public:
  explicit Destination(fs::path root) : root_(std::move(root)) {}

  const fs::path& root() const { return root_; }

  // Opens the folder made of the first count parts; the last of them, when it must be
  // created, gets last_mode.
  Result<UniqueFd> open_folder(const std::vector<std::string>& parts, std::size_t count,
                               mode_t last_mode = kFolderMode) {
    if (root_fd_.get() < 0) {
      std::error_code error;
      fs::create_directories(root_, error);
      if (error) return fail(root_.string() + ": " + error.message());
      int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return fail(path_error(root_, errno));
      root_fd_ = UniqueFd(fd);
    }
    UniqueFd current(::dup(root_fd_.get()));
    if (current.get() < 0) return fail(path_error(root_, errno));
    fs::path shown = root_;
    for (std::size_t i = 0; i < count; ++i) {
      shown /= parts[i];
      auto next =
          enter_folder(current.get(), parts[i], i + 1 == count ? last_mode : kFolderMode, shown);
      if (!next) return next.failure();
      current = std::move(next).value();
    }
    return current;
  }

 private:
  fs::path root_;
  UniqueFd root_fd_;
};

// Makes room for a new file or link: an old file or link of that name goes, a folder stays.
Result<void> clear_place(int parent, const std::string& name, const fs::path& shown) {
  struct stat status {};
  if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (S_ISDIR(status.st_mode)) return fail(path_error(shown, EISDIR));
  if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT)
    return fail(path_error(shown, errno));
  return {};
}

class Unpacker {
 public:
  Unpacker(ZipArchive& archive, fs::path destination, const ExtractProgressSink& on_progress,
           const std::vector<std::string>& only_folder)
      : archive_(archive),
        destination_(std::move(destination)),
        on_progress_(on_progress),
        only_folder_(only_folder) {}

  Result<ExtractSummary> run() {
    const std::size_t count = archive_.size();
    ExtractSummary summary;
    for (std::size_t i = 0; i < count; ++i) {
      auto entry = archive_.open_entry(i);
      if (!entry)
        return fail("Không thể lấy file trong zip ở index " + std::to_string(i) + ": " +
                    entry.error());
      auto written = unpack(*entry);
      if (!written) return written.failure();
      if (!*written) {
        ++summary.skipped;
        continue;
      }
      ++summary.unpacked;
      if (i % 10 == 0 || i == count - 1) {
        auto percent = std::uint32_t(float(i + 1) / float(count) * 100.0f);
        on_progress_(ExtractProgress{entry->info().name, percent});
      }
    }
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

  // Whether the entry was written (false: skipped, as unsafe or not chosen).
  Result<bool> unpack(ZipEntry& entry) {
    const ZipEntryInfo& info = entry.info();
    auto parts = enclosed_parts(info);
    if (!parts || !chosen(*parts, info.is_folder())) return false;
    fs::path shown = destination_.root();
    for (const auto& part : *parts) shown /= part;

    if (info.is_folder()) {
      auto folder = destination_.open_folder(*parts, parts->size(),
                                             creation_mode(info, kFolderMode) | S_IRWXU);
      if (!folder) return fail("Không thể tạo thư mục giải nén: " + folder.error());
      return true;
    }
    if (parts->empty()) return fail("Không thể tạo file giải nén: " + path_error(shown, EISDIR));
    if (info.is_symlink()) return unpack_link(entry, *parts, shown);

    auto parent = destination_.open_folder(*parts, parts->size() - 1);
    if (!parent) return fail("Không thể tạo thư mục cha giải nén: " + parent.error());
    const std::string& name = parts->back();
    if (auto cleared = clear_place(parent->get(), name, shown); !cleared)
      return fail("Không thể tạo file giải nén: " + cleared.error());
    UniqueFd file(::openat(parent->get(), name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           creation_mode(info, kFileMode)));
    if (file.get() < 0) return fail("Không thể tạo file giải nén: " + path_error(shown, errno));

    auto copied = entry.read([&](std::string_view chunk) -> Result<void> {
      return write_all(file.get(), chunk, shown);
    });
    if (!copied) return fail("Không thể ghi file giải nén: " + copied.error());
    if (file.close() != 0) return fail("Không thể ghi file giải nén: " + path_error(shown, errno));
    return true;
  }

  Result<bool> unpack_link(ZipEntry& entry, const std::vector<std::string>& parts,
                           const fs::path& shown) {
    std::string target;
    bool too_long = false;
    auto read = entry.read([&](std::string_view chunk) -> Result<void> {
      if (target.size() + chunk.size() > kMaxLinkTarget) {
        too_long = true;
        return fail("link target too long");
      }
      target.append(chunk);
      return {};
    });
    // Counted from the chosen folder, which a chosen link lies strictly inside.
    const std::size_t link_depth = parts.size() - 1 - only_folder_.size();
    if (too_long || (read && !link_stays_inside(target, link_depth))) return false;
    if (!read) return fail("Không thể ghi file giải nén: " + read.error());

    auto parent = destination_.open_folder(parts, parts.size() - 1);
    if (!parent) return fail("Không thể tạo thư mục cha giải nén: " + parent.error());
    const std::string& name = parts.back();
    if (auto cleared = clear_place(parent->get(), name, shown); !cleared)
      return fail("Không thể tạo file giải nén: " + cleared.error());
    if (::symlinkat(target.c_str(), parent->get(), name.c_str()) != 0)
      return fail("Không thể tạo file giải nén: " + path_error(shown, errno));
    return true;
  }

  ZipArchive& archive_;
  Destination destination_;
  const ExtractProgressSink& on_progress_;
  const std::vector<std::string>& only_folder_;
};

}  // namespace

nlohmann::ordered_json extract_progress_json(const ExtractProgress& progress) {
  return {{"current_file", progress.current_file},
          {"percent", progress.percent},
          {"phase", "extracting"}};
}

Result<ExtractSummary> extract_zip(const fs::path& archive, const fs::path& destination,
                                   const ExtractProgressSink& on_progress,
                                   const std::vector<std::string>& only_folder) {
  auto opened = ZipArchive::open(archive);
  if (!opened) return opened.failure();
  return Unpacker(*opened, destination, on_progress, only_folder).run();
}

}  // namespace sorelvian
