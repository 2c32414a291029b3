/*
 * Opens a zip archive through libzip and hands out its entries one at a time, decoding stored,
 * deflate and zstd data here so that only the raw reads go through the archive's mutex. Opening
 * first reads the central directory by hand to keep each name's exact bytes, then gives the
 * descriptor to libzip. Each ZipEntry keeps a pointer to its archive's mutex and takes it around
 * every libzip call, closing included, so the archive must outlive its entries. Reading passes
 * every chunk through one counting lambda that caps the output at the stated size, sums the CRC
 * for raw methods and forwards the chunk to the caller's sink.
 */
#include "archive/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace sorelvian {
namespace {

// The method number zstd carries in zip headers; such entries are fetched compressed and decoded
// by libzstd below.
constexpr std::uint16_t kMethodZstd = 93;
// The size of each raw input read, and the upper bound on output buffers.
constexpr std::size_t kReadBuffer = 256 * 1024;

std::string errno_text(int error) {
  return std::generic_category().message(error);
}

std::string error_text(zip_error_t* error) {
  return zip_error_strerror(error);
}

// Turns a bare libzip error code, as zip_fdopen reports it, into its message, setting up and
// releasing a zip_error_t around the lookup.
std::string error_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = error_text(&error);
  zip_error_fini(&error);
  return text;
}

// Little-endian fields of the zip headers.
std::uint64_t field(const unsigned char* at, int bytes) {
  // Builds the value from the highest byte down, so the bytes 0x50 0x4b 0x05 0x06 read as 4 bytes
  // give 0x06054b50.
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

// pread leaves the descriptor's own offset untouched; EINTR retries, while an end of file before
// length bytes or any other error returns false.
bool read_at(int fd, std::uint64_t offset, std::size_t length, std::vector<unsigned char>& out) {
  out.resize(length);
  std::size_t done = 0;
  while (done < length) {
    ssize_t got = ::pread(fd, out.data() + done, length - done, off_t(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += std::size_t(got);
  }
  return true;
}

// The entries' names byte for byte, read straight from the central directory (zip64 too).
// None when the directory cannot be found this simple way; the names are then taken as
// libzip gives them.
std::optional<std::vector<std::string>> read_raw_names(int fd) {
  // The end record is 22 bytes plus a comment of up to 65535, and the 20-byte zip64 locator sits
  // right before it, so the tail covers all three.
  constexpr std::size_t kEndRecord = 22, kMaxComment = 0xFFFF, kZip64Locator = 20;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || std::uint64_t(status.st_size) < kEndRecord) return std::nullopt;
  const std::uint64_t file_size = std::uint64_t(status.st_size);
  const std::size_t tail_size =
      std::size_t(std::min<std::uint64_t>(file_size, kEndRecord + kMaxComment + kZip64Locator));
  const std::uint64_t tail_start = file_size - tail_size;
  std::vector<unsigned char> tail;
  if (!read_at(fd, tail_start, tail_size, tail)) return std::nullopt;

  // The last end record whose comment reaches exactly to the end of the file.
  std::optional<std::size_t> end_at;
  // Scans backwards from the last place a whole end record fits; "at-- > 0" tests before
  // decrementing, so index 0 is visited without unsigned wrap (tail_size 22 tests only 0).
  for (std::size_t at = tail_size - kEndRecord + 1; at-- > 0;) {
    if (field(&tail[at], 4) == 0x06054b50 &&
        at + kEndRecord + field(&tail[at + 20], 2) == tail_size) {
      end_at = at;
      break;
    }
  }
  if (!end_at) return std::nullopt;
  const unsigned char* end = &tail[*end_at];
  // Offsets 10, 12 and 16 hold the total entry count, the directory's size and its start.
  std::uint64_t count = field(end + 10, 2);
  std::uint64_t directory_size = field(end + 12, 4);
  std::uint64_t directory_offset = field(end + 16, 4);
  // An all-ones field means the real value is in the zip64 end record.
  if (count == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
    const std::uint64_t end_offset = tail_start + *end_at;
    std::vector<unsigned char> locator, record;
    if (end_offset < kZip64Locator ||
        !read_at(fd, end_offset - kZip64Locator, kZip64Locator, locator) ||
        field(locator.data(), 4) != 0x07064b50)
      return std::nullopt;
    // The locator, signed 0x07064b50, gives at its offset 8 where the zip64 end record starts.
    const std::uint64_t record_offset = field(locator.data() + 8, 8);
    if (record_offset > file_size || !read_at(fd, record_offset, 56, record) ||
        field(record.data(), 4) != 0x06064b50)
      return std::nullopt;
    // The zip64 record holds the 8-byte count, size and offset at 32, 40 and 48.
    count = field(record.data() + 32, 8);
    directory_size = field(record.data() + 40, 8);
    directory_offset = field(record.data() + 48, 8);
  }
  constexpr std::size_t kEntryHeader = 46;
  // Rejects values that cannot fit: the directory must lie inside the file and each entry needs at
  // least 46 bytes, so with a 4600-byte directory a count of 100 passes and 101 fails; this also
  // bounds the reserve below.
  if (directory_offset > file_size || directory_size > file_size - directory_offset ||
      count > directory_size / kEntryHeader)
    return std::nullopt;

  std::vector<unsigned char> directory;
  if (!read_at(fd, directory_offset, std::size_t(directory_size), directory)) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(std::size_t(count));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    // Each central header starts with 0x02014b50 and keeps the name, extra and comment lengths at
    // 28, 30 and 32, the name following the 46 fixed bytes.
    if (directory.size() - at < kEntryHeader || field(&directory[at], 4) != 0x02014b50)
      return std::nullopt;
    const std::size_t name_length = field(&directory[at + 28], 2);
    const std::size_t rest =
        name_length + field(&directory[at + 30], 2) + field(&directory[at + 32], 2);
    // The variable part must fit in what remains, so the name copy stays inside the buffer.
    if (directory.size() - at - kEntryHeader < rest) return std::nullopt;
    // Copied by length, so an embedded NUL stays in the string.
    names.emplace_back(reinterpret_cast<const char*>(&directory[at + kEntryHeader]), name_length);
    at += kEntryHeader + rest;
  }
  return names;
}

}  // namespace

std::vector<std::string_view> split_entry_name(std::string_view name) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    // substr with slash at npos takes the rest of the name; "" gives one empty part and "/x" gives
    // "" and "x".
    std::size_t slash = name.find('/', start);
    parts.push_back(name.substr(start, slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

bool ZipEntryInfo::is_symlink() const {
  // Only entries made by a unix tool carry a mode; without one an entry is never a link.
  return unix_mode && S_ISLNK(*unix_mode);
}

void ZipArchive::Closer::operator()(zip* archive) const {
  // zip_discard closes without writing anything back, as the archive is only read.
  zip_discard(archive);
}

ZipArchive::ZipArchive(std::unique_ptr<zip, Closer> archive,
                       std::vector<std::optional<std::string>> raw)
    : archive_(std::move(archive)), raw_names_(std::move(raw)) {}

ZipArchive::~ZipArchive() = default;

Result<ZipArchive> ZipArchive::open(const std::filesystem::path& path) {
  // O_CLOEXEC keeps the descriptor from passing to child processes.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("Không thể mở file zip: " + errno_text(errno));
  // Done while the descriptor is still ours; a failure here only yields no raw names, never an
  // error.
  auto raw = read_raw_names(fd);

  // libzip takes over the descriptor only when it succeeds.
  int code = 0;
  zip* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (!archive) {
    ::close(fd);
    return fail("Không thể đọc file zip: " + error_code_text(code));
  }
  std::unique_ptr<zip, Closer> owned(archive);
  zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return fail("Không thể đọc file zip: " + error_text(zip_get_error(archive)));

  // Entries start with no raw name, which describe takes as holding no NUL.
  std::vector<std::optional<std::string>> names(static_cast<std::size_t>(count));
  // The direct reading counts only when it found the same entries as libzip.
  if (raw && raw->size() == names.size()) std::move(raw->begin(), raw->end(), names.begin());
  return ZipArchive(std::move(owned), std::move(names));
}

Result<ZipEntryInfo> ZipArchive::entry_info(std::size_t index) const {
  zip_stat_t stat;
  // Takes no lock, which is why callers must not run this alongside open_entry or reads.
  if (auto read = stat_entry(index, stat); !read) return read.failure();
  return describe(index, stat);
}

Result<void> ZipArchive::stat_entry(std::size_t index, zip_stat_t& stat) const {
  // Clears the valid flags, so fields libzip does not fill are never used.
  zip_stat_init(&stat);
  if (zip_stat_index(archive_.get(), index, 0, &stat) != 0)
    return fail(error_text(zip_get_error(archive_.get())));
  return {};
}

ZipEntryInfo ZipArchive::describe(std::size_t index, const zip_stat_t& stat) const {
  ZipEntryInfo info;
  info.name = stat.name ? stat.name : "";
  info.name_has_nul = raw_names_[index] && raw_names_[index]->find('\0') != std::string::npos;
  // A size libzip does not report counts as 0, so reading that entry allows no data.
  info.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  // The upper 16 bits of unix external attributes hold st_mode: 0xA1FF0000 gives 0xA1FF, a
  // symbolic link with mode 0777; other systems' entries get no mode.
  if (zip_file_get_external_attributes(archive_.get(), index, 0, &system, &attributes) == 0 &&
      system == ZIP_OPSYS_UNIX)
    info.unix_mode = attributes >> 16;
  return info;
}

Result<ZipEntry> ZipArchive::open_entry(std::size_t index) {
  // Held for the stat and the open, which reads the local header.
  std::lock_guard lock(*lock_);
  zip* archive = archive_.get();
  zip_stat_t stat;
  if (auto read = stat_entry(index, stat); !read) return read.failure();
  // Only entries libzip reports as unencrypted are decoded here; any other goes to libzip.
  const bool plain =
      (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method == ZIP_EM_NONE;
  const bool zstd = (stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method == kMethodZstd;
  // zstd is decoded only here, so an encrypted zstd entry fails with libzip's
  // unsupported-encryption text.
  if (zstd && !plain) return fail(error_code_text(ZIP_ER_ENCRNOTSUPP));
  // Stored, deflate and zstd data are read raw, so that decompressing them holds no lock.
  ZipEntry::Decoding decoding = ZipEntry::Decoding::libzip;
  if (plain && (stat.valid & ZIP_STAT_COMP_METHOD)) {
    if (stat.comp_method == ZIP_CM_STORE) decoding = ZipEntry::Decoding::stored;
    if (stat.comp_method == ZIP_CM_DEFLATE) decoding = ZipEntry::Decoding::deflate;
    if (zstd) decoding = ZipEntry::Decoding::zstd;
  }
  // ZIP_FL_COMPRESSED makes zip_fread return the bytes as stored, before any decompression.
  zip_file* file = zip_fopen_index(archive, index,
                                   decoding == ZipEntry::Decoding::libzip ? 0 : ZIP_FL_COMPRESSED);
  if (!file) return fail(error_text(zip_get_error(archive)));
  // An unreported CRC is taken as 0, the value read compares the raw methods' sum against.
  const std::uint32_t crc = (stat.valid & ZIP_STAT_CRC) ? stat.crc : 0;
  return ZipEntry(file, lock_.get(), describe(index, stat), decoding, crc);
}

ZipEntry::ZipEntry(zip_file* file, std::mutex* lock, ZipEntryInfo info, Decoding decoding,
                   std::uint32_t crc)
    : file_(file), lock_(lock), info_(std::move(info)), decoding_(decoding), crc_(crc) {}

// The moved-from entry keeps no file, so its destructor closes nothing.
ZipEntry::ZipEntry(ZipEntry&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      lock_(other.lock_),
      info_(std::move(other.info_)),
      decoding_(other.decoding_),
      crc_(other.crc_) {}

ZipEntry& ZipEntry::operator=(ZipEntry&& other) noexcept {
  if (this != &other) {
    // This entry's own file is closed under its own archive's lock before the other's is taken
    // over.
    if (file_) {
      std::lock_guard lock(*lock_);
      zip_fclose(file_);
    }
    file_ = std::exchange(other.file_, nullptr);
    lock_ = other.lock_;
    info_ = std::move(other.info_);
    decoding_ = other.decoding_;
    crc_ = other.crc_;
  }
  return *this;
}

ZipEntry::~ZipEntry() {
  if (!file_) return;
  std::lock_guard lock(*lock_);
  zip_fclose(file_);
}

// A 10-byte entry gets an 11-byte buffer; a 1 MiB entry gets 256 KiB.
std::size_t ZipEntry::buffer_size() const {
  // Most entries are small: a buffer no larger than the entry (and one byte to see that it
  // holds more) spares allocating the full size for each of them.
  return std::size_t(std::min<std::uint64_t>(kReadBuffer, info_.size + 1));
}

std::int64_t ZipEntry::read_some(char* buffer, std::size_t size) {
  // Each libzip read is under the archive lock; the decoding done by the callers is not.
  std::lock_guard lock(*lock_);
  return zip_fread(file_, buffer, size);
}

std::string ZipEntry::read_error() {
  std::lock_guard lock(*lock_);
  return error_text(zip_file_get_error(file_));
}

Result<void> ZipEntry::read(const ZipChunkSink& sink) {
  // Each entry is held to the length it states, whatever its method: a bomb that states a
  // small size stops there, one that stops short is no whole file.
  std::uint64_t produced = 0;
  // crc32 with a null buffer gives the starting value.
  uLong crc = crc32(0L, Z_NULL, 0);
  auto take = [&](std::string_view chunk) -> Result<void> {
    // produced grows only after this check, so the subtraction cannot wrap; with size 100 and 90
    // produced, a chunk of 11 fails.
    if (chunk.size() > info_.size - produced)
      return fail("data longer than the entry states (" + std::to_string(info_.size) + " bytes)");
    produced += chunk.size();
    // Empty chunks count nothing and never reach the sink.
    if (chunk.empty()) return {};
    // libzip checks the CRC of what it decodes itself, so only raw methods are summed here.
    if (decoding_ != Decoding::libzip)
      crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), uInt(chunk.size()));
    return sink(chunk);
  };
  Result<void> read;
  switch (decoding_) {
    case Decoding::libzip:
    case Decoding::stored:
      read = read_direct(take);
      break;
    case Decoding::deflate:
      read = read_deflate(take);
      break;
    case Decoding::zstd:
      read = read_zstd(take);
      break;
  }
  if (!read) return read;
  // Catches data that ends early even when the method saw a proper end.
  if (produced != info_.size)
    return fail("data shorter than the entry states (" + std::to_string(info_.size) + " bytes)");
  if (decoding_ != Decoding::libzip && std::uint32_t(crc) != crc_)
    return fail(error_code_text(ZIP_ER_CRC));
  return {};
}

Result<void> ZipEntry::read_direct(const ZipChunkSink& take) {
  const std::size_t size = buffer_size();
  auto buffer = std::make_unique_for_overwrite<char[]>(size);
  std::uint64_t produced = 0;
  for (;;) {
    // Asking for one byte beyond the stated length is enough to see an entry that holds more,
    // without decompressing the rest of it.
    const std::uint64_t left = info_.size - produced;
    // With size 1000 and a 1001-byte buffer the first ask is 1001; after 1000 bytes the ask is 1,
    // where 0 bytes ends the loop and 1 byte makes take fail.
    const std::size_t ask = left < size ? std::size_t(left) + 1 : size;
    std::int64_t got = read_some(buffer.get(), ask);
    if (got < 0) return fail(read_error());
    if (got == 0) return {};
    produced += std::uint64_t(got);
    if (auto taken = take(std::string_view(buffer.get(), std::size_t(got))); !taken) return taken;
  }
}

Result<void> ZipEntry::read_deflate(const ZipChunkSink& take) {
  z_stream stream{};
  // Negative window bits select raw deflate without the zlib header, as zip stores it.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return fail("deflate: out of memory");
  // inflateEnd runs on every return path.
  std::unique_ptr<z_stream, decltype(&inflateEnd)> end_stream(&stream, inflateEnd);
  const std::size_t size = buffer_size();
  auto input = std::make_unique_for_overwrite<char[]>(kReadBuffer);
  auto output = std::make_unique_for_overwrite<char[]>(size);
  bool input_ended = false;
  for (;;) {
    if (stream.avail_in == 0 && !input_ended) {
      std::int64_t got = read_some(input.get(), kReadBuffer);
      if (got < 0) return fail(read_error());
      input_ended = got == 0;
      stream.next_in = reinterpret_cast<Bytef*>(input.get());
      stream.avail_in = uInt(got);
    }
    stream.next_out = reinterpret_cast<Bytef*>(output.get());
    stream.avail_out = uInt(size);
    const int status = inflate(&stream, Z_NO_FLUSH);
    // Z_BUF_ERROR only means no progress this round; the loop retries with more input or a fresh
    // output buffer.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
      return fail(std::string("deflate: ") + (stream.msg ? stream.msg : "invalid data"));
    const std::size_t out = size - stream.avail_out;
    if (auto taken = take(std::string_view(output.get(), out)); !taken) return taken;
    if (status == Z_STREAM_END) return {};
    // No output, no input left and no stream end means the data stops early; without this check
    // the loop would spin forever.
    if (out == 0 && input_ended && stream.avail_in == 0)
      return fail("deflate: data ends inside the stream");
  }
}

Result<void> ZipEntry::read_zstd(const ZipChunkSink& take) {
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!context) return fail("zstd: out of memory");
  auto input = std::make_unique_for_overwrite<char[]>(kReadBuffer);
  // The output size libzstd recommends, enough to hold one whole block.
  const std::size_t size = ZSTD_DStreamOutSize();
  auto output = std::make_unique_for_overwrite<char[]>(size);
  // Zero when the last frame was read to its end.
  std::size_t pending = 0;
  for (;;) {
    std::int64_t got = read_some(input.get(), kReadBuffer);
    if (got < 0) return fail(read_error());
    // The end of raw input ends reading; a frame left open is caught below.
    if (got == 0) break;
    ZSTD_inBuffer in{input.get(), std::size_t(got), 0};
    ZSTD_outBuffer out{output.get(), size, 0};
    // A full output buffer may leave more in the decoder, so go on until it is drained.
    while (in.pos < in.size || out.pos == out.size) {
      out.pos = 0;
      // Returns 0 when a frame is fully decoded and flushed, otherwise a positive hint of input
      // still wanted.
      pending = ZSTD_decompressStream(context.get(), &out, &in);
      if (ZSTD_isError(pending)) return fail(std::string("zstd: ") + ZSTD_getErrorName(pending));
      if (auto taken = take(std::string_view(output.get(), out.pos)); !taken) return taken;
    }
  }
  if (pending != 0) return fail("zstd: data ends inside a frame");
  return {};
}

}  // namespace sorelvian
