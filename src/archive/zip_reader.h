#pragma once

// Reading zip archives entry by entry, in the order of the central directory and by its
// index numbers. Entries of one archive may be read on several threads at once: libzip reads
// the archive under a lock of the archive's own, and the stored, deflate and zstd entries
// (zstd, method 93, libzip cannot decompress) are read raw and decompressed outside that lock
// with zlib and libzstd, their CRC checked here; libzip decompresses the others (bzip2) and
// checks their CRC itself. Every entry is held to the length it states.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // How the entry's data is read: decompressed by libzip, or raw and decoded here.
  enum class Decoding { libzip, stored, deflate, zstd };
  ZipEntry(zip_file* file, std::mutex* lock, ZipEntryInfo info, Decoding decoding,
           std::uint32_t crc);
  std::size_t buffer_size() const;
  // Up to size bytes of the entry as opened; -1 on a failure, 0 at its end.
  std::int64_t read_some(char* buffer, std::size_t size);
  std::string read_error();
  Result<void> read_direct(const ZipChunkSink& take);
  Result<void> read_deflate(const ZipChunkSink& take);
  Result<void> read_zstd(const ZipChunkSink& take);

  zip_file* file_ = nullptr;
  std::mutex* lock_ = nullptr;
  ZipEntryInfo info_;
  Decoding decoding_ = Decoding::libzip;
  std::uint32_t crc_ = 0;
};

class ZipArchive {
 public:
  // Fails with "Không thể mở file zip: {}" when the file cannot be opened, and with
  // "Không thể đọc file zip: {}" when it holds no readable central directory.
  static Result<ZipArchive> open(const std::filesystem::path& path);

  ZipArchive(ZipArchive&&) noexcept = default;
  ZipArchive& operator=(ZipArchive&&) noexcept = default;
  ~ZipArchive();

  std::size_t size() const { return raw_names_.size(); }
  // What the central directory says of entry index, without opening it. Not while another
  // thread opens or reads entries.
  Result<ZipEntryInfo> entry_info(std::size_t index) const;
  // Opens entry index: reads its local header and checks that its method and encryption can
  // be read. Fails with the reader's text. Any thread; entries may be open side by side.
  Result<ZipEntry> open_entry(std::size_t index);

 private:
  struct Closer {
    void operator()(zip* archive) const;
  };
  ZipArchive(std::unique_ptr<zip, Closer> archive, std::vector<std::optional<std::string>> raw);
  Result<void> stat_entry(std::size_t index, struct zip_stat& stat) const;
  ZipEntryInfo describe(std::size_t index, const struct zip_stat& stat) const;

  // Held around every call into libzip once entries are open.
  std::unique_ptr<std::mutex> lock_ = std::make_unique<std::mutex>();
  std::unique_ptr<zip, Closer> archive_;
  // Each entry's name byte for byte where the central directory could be read directly;
  // libzip shows a NUL as a blank, and a name holding one must be told apart.
  std::vector<std::optional<std::string>> raw_names_;
};

}  // namespace sorelvian
