#include "speech/synthesis/streamed_conversion.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "speech/jobs/job_files.h"
#include "speech/synthesis/output_conversion.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHeaderSize = 44;
constexpr std::size_t kReadSize = 1 << 20;

std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}

// The header of a plain PCM WAV file: RIFF, WAVE, a 16-byte fmt chunk of format 1, then data.
bool is_plain_pcm_header(std::string_view header) {
  return header.size() == kHeaderSize && header.substr(0, 4) == "RIFF" &&
         header.substr(8, 8) == "WAVEfmt " && u32_at(header, 16) == 16 &&
         static_cast<unsigned char>(header[20]) == 1 && header[21] == 0 &&
         header.substr(36, 4) == "data";
}

// The same header with both lengths unknown, so that ffmpeg reads the data to the pipe's end:
// the server writes the lengths of the first block it adds and the real ones only when done.
std::string with_unknown_lengths(std::string header) {
  for (std::size_t at : {std::size_t(4), std::size_t(40)})
    header.replace(at, 4, "\xff\xff\xff\xff");
  return header;
}

ssize_t read_at(int fd, char* into, std::size_t size, off_t offset) {
  ssize_t got;
  while ((got = ::pread(fd, into, size, offset)) < 0 && errno == EINTR) {
  }
  return got;
}

}  // namespace

bool is_streamed_format(std::string_view extension) {
  return extension == "mp3" || extension == "m4a" || extension == "ogg" || extension == "flac";
}

StreamedConversion::StreamedConversion(std::string extension, fs::path ffmpeg)
    : extension_(std::move(extension)), ffmpeg_(std::move(ffmpeg)) {
  if (!is_streamed_format(extension_)) return;
  wake_fd_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake_fd_.get() < 0) return;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
  }
}

StreamedConversion::~StreamedConversion() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    wake();
    thread_.join();
  }
  if (!work_dir_.empty()) {
    std::error_code error;
    fs::remove_all(work_dir_, error);
  }
}

void StreamedConversion::follow(const std::optional<fs::path>& job_folder) {
  if (!thread_.joinable()) return;
  if (job_folder) {
    std::lock_guard lock(mutex_);
    if (!folder_) folder_ = *job_folder;
  }
  wake();
}

std::optional<fs::path> StreamedConversion::take(const fs::path& merged, const fs::path& ffmpeg,
                                                 std::string_view extension) {
  if (!thread_.joinable()) return std::nullopt;
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake();
  thread_.join();
  if (!converted_ || ffmpeg != ffmpeg_ || extension != extension_ || !source_is(merged))
    return std::nullopt;
  return output_;
}

StreamedConversion::Snapshot StreamedConversion::snapshot() {
  std::lock_guard lock(mutex_);
  return {folder_, done_, cancelled_};
}

void StreamedConversion::wake() {
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_.get(), &one, sizeof one);
}

void StreamedConversion::run() {
  // A pipe whose reader has ended fails the write instead of ending the program.
  sigset_t pipe_signal;
  ::sigemptyset(&pipe_signal);
  ::sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  // ffmpeg starts at once, so that it has loaded by the time the first sentence is spoken.
  if (!start_ffmpeg()) return abandon();
  for (;;) {
    const Snapshot now = snapshot();
    if (now.cancelled) return abandon();
    if (source_.get() < 0 && now.folder && !now.done) open_source(*now.folder);
    bool moved = false;
    if (source_.get() >= 0 && !pump(moved)) return abandon();
    if (now.done) {
      // The server closed the merged file before it said "done": what is there is all.
      if (source_.get() < 0 || header_.empty()) return abandon();
      if (!moved && at_end_ && pending_.empty()) break;
    }
    wait(moved);
  }
  input_.close();
  converted_ = child_->wait().success();
}

void StreamedConversion::open_source(const fs::path& folder) {
  const fs::path part =
      folder / (std::string(kWorkingFilePrefix) + folder.filename().string() + ".wav.part");
  UniqueFd fd(::open(part.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  source_ = std::move(fd);
}

// Into a folder of its own: the job folder is not known before the first sentence is spoken.
bool StreamedConversion::start_ffmpeg() {
  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error);
  if (error) return false;
  std::string folder = (temporary / "sorelvian-conversion-XXXXXX").string();
  if (!::mkdtemp(folder.data())) return false;
  work_dir_ = folder;
  output_ = work_dir_ / ("audio." + extension_);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  UniqueFd read_end(ends[0]);
  input_ = UniqueFd(ends[1]);
  // A larger pipe lets the speaking run ahead of the encoding with fewer wake-ups.
  (void)::fcntl(input_.get(), F_SETPIPE_SZ, int(kReadSize));
  if (::fcntl(input_.get(), F_SETFL, O_NONBLOCK) != 0) return false;
  SpawnOptions options;
  options.program = ffmpeg_;
  options.args = {"-y", "-i", "pipe:0"};
  auto codec = codec_arguments(extension_);
  options.args.insert(options.args.end(), codec.begin(), codec.end());
  options.args.push_back(output_.string());
  options.stdin_fd = read_end.get();
  auto child = spawn_process(options);
  if (!child) return false;
  child_.emplace(std::move(*child));
  return true;
}

bool StreamedConversion::pump(bool& moved) {
  if (header_.empty()) {
    std::string header(kHeaderSize, '\0');
    const ssize_t got = read_at(source_.get(), header.data(), kHeaderSize, 0);
    if (got < 0) return false;
    if (static_cast<std::size_t>(got) < kHeaderSize) {
      at_end_ = true;
      return true;
    }
    if (!is_plain_pcm_header(header)) return false;
    header_ = header;
    pending_ = with_unknown_lengths(std::move(header));
    offset_ = kHeaderSize;
    moved = true;
  }
  if (pending_.empty()) {
    pending_.resize(kReadSize);
    const ssize_t got = read_at(source_.get(), pending_.data(), kReadSize, offset_);
    pending_.resize(got > 0 ? std::size_t(got) : 0);
    if (got < 0) return false;
    at_end_ = got == 0;
    offset_ += got;
    moved = moved || got > 0;
  }
  while (!pending_.empty()) {
    const ssize_t put = ::write(input_.get(), pending_.data(), pending_.size());
    if (put < 0) return errno == EAGAIN || errno == EINTR;
    pending_.erase(0, std::size_t(put));
    moved = true;
  }
  return true;
}

// Until the job moves on: woken, room in the pipe for what is pending, or at once while the
// file still had more to read.
void StreamedConversion::wait(bool moved) {
  pollfd fds[2] = {{wake_fd_.get(), POLLIN, 0}, {input_.get(), POLLOUT, 0}};
  const nfds_t count = pending_.empty() || input_.get() < 0 ? 1 : 2;
  const int timeout = moved && pending_.empty() ? 0 : -1;
  if (::poll(fds, count, timeout) > 0 && (fds[0].revents & POLLIN)) {
    std::uint64_t woken;
    (void)!::read(wake_fd_.get(), &woken, sizeof woken);
  }
}

void StreamedConversion::abandon() {
  input_ = UniqueFd();
  if (child_) (void)child_->kill();
  converted_ = false;
}

// Whether the merged file is the one fed to ffmpeg, whole: the same inode, nothing past what
// was read, and a final header that differs from the first only in its two lengths.
bool StreamedConversion::source_is(const fs::path& merged) const {
  struct stat followed {
  }, named{};
  if (::fstat(source_.get(), &followed) != 0 || ::stat(merged.c_str(), &named) != 0) return false;
  if (followed.st_dev != named.st_dev || followed.st_ino != named.st_ino) return false;
  if (followed.st_size != offset_ || offset_ < off_t(kHeaderSize)) return false;
  std::string header(kHeaderSize, '\0');
  if (read_at(source_.get(), header.data(), kHeaderSize, 0) != ssize_t(kHeaderSize)) return false;
  const auto size = std::uint64_t(followed.st_size);
  return header.substr(0, 4) == header_.substr(0, 4) &&
         header.substr(8, 28) == header_.substr(8, 28) && header.substr(36, 4) == "data" &&
         u32_at(header, 4) == size - 8 && u32_at(header, 40) == size - kHeaderSize;
}

}  // namespace sorelvian
