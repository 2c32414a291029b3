/*
 * Writes zip archives by hand. compress() packs each entry's data with zlib, bzip2 or zstd.
 * bytes() lays every entry down as a local header followed by its data, builds the central
 * directory beside it, and then appends the directory and the end record. Offsets are taken from
 * the output's size as it grows, and put() writes every number little-endian.
 */
#include "zip_fixture.h"

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>

#include "temp_home.h"

namespace sorelvian::testing {
namespace {

std::string deflate_raw(const std::string& data) {
  z_stream stream{};
  // Negative window bits make zlib write raw deflate with no zlib header, which is the form zip
  // entries hold.
  if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound sizes the buffer so that one Z_FINISH call can end the stream.
  std::string out(deflateBound(&stream, uLong(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = uInt(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string bzip2(const std::string& data) {
  // Leaves room for bzip2's worst-case growth: about one percent plus a fixed 600 bytes.
  std::string out(data.size() + data.size() / 100 + 600, '\0');
  unsigned length = unsigned(out.size());
  // Block size 9, no verbose output, default work factor; length comes back as the number of bytes
  // actually written.
  if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                               unsigned(data.size()), 9, 0, 0) != BZ_OK)
    throw std::runtime_error("BZ2_bzBuffToBuffCompress");
  out.resize(length);
  return out;
}

std::string zstd(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  std::size_t length = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  if (ZSTD_isError(length)) throw std::runtime_error("ZSTD_compress");
  out.resize(length);
  return out;
}

std::string compress(const std::string& data, ZipMethod method) {
  switch (method) {
    case ZipMethod::stored:
    case ZipMethod::unsupported:
      return data;
    case ZipMethod::deflate:
      return deflate_raw(data);
    case ZipMethod::bzip2:
      return bzip2(data);
    case ZipMethod::zstd:
      return zstd(data);
  }
  throw std::logic_error("unknown method");
}

// Writes the low byte first. For example, put(out, 0x1234, 2) appends 0x34 then 0x12; bytes above
// the count are dropped.
void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

bool is_ascii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

ZipFixture& ZipFixture::file(std::string name, std::string data, ZipMethod method,
                             std::optional<std::uint32_t> unix_mode) {
  entries_.push_back({std::move(name), std::move(data), method, unix_mode});
  return *this;
}

ZipFixture& ZipFixture::folder(std::string name) {
  return file(std::move(name), "", ZipMethod::stored, 040755);
}

ZipFixture& ZipFixture::symlink(std::string name, std::string target) {
  return file(std::move(name), std::move(target), ZipMethod::stored, 0120777);
}

ZipFixture& ZipFixture::stating(std::uint64_t size) {
  // Must follow a file(), folder() or symlink() call, since it changes the last entry.
  entries_.back().stated_size = size;
  return *this;
}

std::string ZipFixture::bytes() const {
  constexpr std::uint16_t kTime = 0x6000, kDate = 0x5821;  // 2024-01-01 12:00
  std::string out, directory;
  for (const auto& entry : entries_) {
    const std::string packed = compress(entry.data, entry.method);
    // The CRC is taken over the uncompressed data, which is what readers check after
    // decompressing.
    const auto crc =
        crc32(0L, reinterpret_cast<const Bytef*>(entry.data.data()), uInt(entry.data.size()));
    // Bit 11 of the flags tells readers the name is UTF-8; plain ASCII names leave it clear.
    const std::uint16_t flags = is_ascii(entry.name) ? 0 : 0x0800;  // UTF-8 names
    const std::uint64_t offset = out.size();
    // The stated size, true or not, goes into the uncompressed-size field of both headers, while
    // the compressed size is always the real one.
    const std::uint64_t size = entry.stated_size.value_or(entry.data.size());

    // Local file header: signature, version 2.0 needed, flags, method, time, date, CRC, both
    // sizes, name length and an empty extra field.
    put(out, 0x04034b50, 4);
    put(out, 20, 2);
    put(out, flags, 2);
    put(out, std::uint16_t(entry.method), 2);
    put(out, kTime, 2);
    put(out, kDate, 2);
    put(out, crc, 4);
    put(out, packed.size(), 4);
    put(out, size, 4);
    put(out, entry.name.size(), 2);
    put(out, 0, 2);
    out += entry.name;
    out += packed;

    put(directory, 0x02014b50, 4);
    // Version made by: a high byte of 3 marks the entry as made on Unix, so readers take its mode
    // from the external attributes.
    put(directory, entry.unix_mode ? (3 << 8) | 20 : 20, 2);
    put(directory, 20, 2);
    put(directory, flags, 2);
    put(directory, std::uint16_t(entry.method), 2);
    put(directory, kTime, 2);
    put(directory, kDate, 2);
    put(directory, crc, 4);
    put(directory, packed.size(), 4);
    put(directory, size, 4);
    put(directory, entry.name.size(), 2);
    put(directory, 0, 2);  // extra field
    put(directory, 0, 2);  // comment
    put(directory, 0, 2);  // disk
    put(directory, 0, 2);  // internal attributes
    // The Unix st_mode goes in the high 16 bits of the external attributes, for example 0100755
    // for a program or 0120777 for a link.
    put(directory, std::uint64_t(entry.unix_mode.value_or(0)) << 16, 4);
    put(directory, offset, 4);
    directory += entry.name;
  }
  // End of central directory record: disk numbers 0, the entry count twice, the directory's size
  // and offset, and no comment.
  const std::uint64_t directory_offset = out.size();
  out += directory;
  put(out, 0x06054b50, 4);
  put(out, 0, 2);
  put(out, 0, 2);
  put(out, entries_.size(), 2);
  put(out, entries_.size(), 2);
  put(out, directory.size(), 4);
  put(out, directory_offset, 4);
  put(out, 0, 2);
  return out;
}

void ZipFixture::write(const std::filesystem::path& path) const {
  write_file(path, bytes());
}

}  // namespace sorelvian::testing
