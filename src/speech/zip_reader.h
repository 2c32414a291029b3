#pragma once

// Reading zip archives entry by entry, in the order of the central directory and by its
// index numbers. libzip reads stored, deflate and bzip2 entries; zstd entries (method 93),
// which libzip cannot decompress, are read raw and decompressed with libzstd, their length and
// CRC checked as libzip checks the others.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "speech/file_writing.h"
#include "support/result.h"

struct zip;
struct zip_file;
struct zip_stat;

namespace sorelvian {

struct ZipEntryInfo {
  // The name as the archive records it, "/" as separator, as UTF-8 (names that are neither
  // marked nor valid UTF-8 are read as code page 437).
  std::string name;
  // The recorded name holds a NUL byte (the reader would show a blank in its place).
  bool name_has_nul = false;
  // The st_mode bits, when a unix tool made the entry.
  std::optional<std::uint32_t> unix_mode;
  // The decompressed length the central directory states.
  std::uint64_t size = 0;

  bool is_folder() const { return !name.empty() && name.back() == '/'; }
  bool is_symlink() const;
};

// A stored name split at every "/", empty parts kept ("a//b/" gives "a", "", "b", "").
std::vector<std::string_view> split_entry_name(std::string_view name);

// Receives the decompressed contents chunk by chunk; a failure stops the reading.
using ZipChunkSink = std::function<Result<void>(std::string_view)>;

// One opened entry of an archive; valid while its archive lives.
class ZipEntry {
 public:
  ZipEntry(ZipEntry&&) noexcept;
  ZipEntry& operator=(ZipEntry&&) noexcept;
  ~ZipEntry();

  const ZipEntryInfo& info() const { return info_; }
  // Hands over the decompressed contents, never more than the stated size. Fails with the
  // reader's text when the data is corrupt (a CRC mismatch included) or longer or shorter
  // than the entry states, or with the sink's own failure.
  Result<void> read(const ZipChunkSink& sink);

 private:
  friend class ZipArchive;
  ZipEntry(zip_file* file, ZipEntryInfo info, bool zstd, std::uint32_t crc);
  Result<void> read_plain(const ZipChunkSink& take);
  // The CRC of the decompressed data.
  Result<std::uint32_t> read_zstd(const ZipChunkSink& take);

  zip_file* file_ = nullptr;
  ZipEntryInfo info_;
  bool zstd_ = false;
  std::uint32_t crc_ = 0;
};

class ZipArchive {
 public:
  // Fails with "Không thể mở file zip: {}" when the file cannot be opened, and with
  // "Không thể đọc file zip: {}" when it holds no readable central directory.
  static Result<ZipArchive> open(const std::filesystem::path& path);

  // Another reader of the same file, with its own position, for reading entries on another
  // thread (a reader is not shared between threads).
  Result<ZipArchive> reopen() const;

  ZipArchive(ZipArchive&&) noexcept = default;
  ZipArchive& operator=(ZipArchive&&) noexcept = default;
  ~ZipArchive();

  std::size_t size() const { return raw_names_.size(); }
  // What the central directory says of entry index, without opening it.
  Result<ZipEntryInfo> entry_info(std::size_t index) const;
  // Opens entry index: reads its local header and checks that its method and encryption can
  // be read. Fails with the reader's text.
  Result<ZipEntry> open_entry(std::size_t index);

 private:
  struct Closer {
    void operator()(zip* archive) const;
  };
  ZipArchive(UniqueFd file, std::unique_ptr<zip, Closer> archive,
             std::vector<std::optional<std::string>> raw);
  static Result<ZipArchive> read_directory(UniqueFd file);
  Result<void> stat_entry(std::size_t index, struct zip_stat& stat) const;
  ZipEntryInfo describe(std::size_t index, const struct zip_stat& stat) const;

  // The archive as opened, kept for reopen; libzip reads through a descriptor of its own.
  UniqueFd file_;
  std::unique_ptr<zip, Closer> archive_;
  // Each entry's name byte for byte where the central directory could be read directly;
  // libzip shows a NUL as a blank, and a name holding one must be told apart.
  std::vector<std::optional<std::string>> raw_names_;
};

}  // namespace sorelvian
