#pragma once

// Zip archives written byte by byte for the tests, so that every method (stored, deflate,
// bzip2, zstd), odd names (NUL bytes, climbing parts) and unix modes can be put in exactly.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorelvian::testing {

// unsupported is method 14 (lzma) with the data written as it is: readers refuse the method
// before they look at the data.
enum class ZipMethod : std::uint16_t {
  stored = 0,
  deflate = 8,
  bzip2 = 12,
  unsupported = 14,
  zstd = 93
};

class ZipFixture {
 public:
  // A file entry; a unix mode makes the entry a unix one, with those st_mode bits.
  ZipFixture& file(std::string name, std::string data, ZipMethod method = ZipMethod::stored,
                   std::optional<std::uint32_t> unix_mode = std::nullopt);
  // A folder entry; the name should end with "/".
  ZipFixture& folder(std::string name);
  // A unix symbolic-link entry whose contents are the target.
  ZipFixture& symlink(std::string name, std::string target);
  // The last entry states this decompressed size in both headers instead of its own.
  ZipFixture& stating(std::uint64_t size);

  // The whole archive: local headers and data, central directory, end record.
  std::string bytes() const;
  void write(const std::filesystem::path& path) const;

 private:
  struct Entry {
    std::string name;
    std::string data;
    ZipMethod method;
    std::optional<std::uint32_t> unix_mode;
    std::optional<std::uint64_t> stated_size;
  };
  std::vector<Entry> entries_;
};

}  // namespace sorelvian::testing
