#pragma once

// The output conversion started while the speech server still speaks: ffmpeg reads the merged
// WAV file through a pipe as the server writes it, so that only the tail of the encoding is
// left once the stream says "done". The reference server writes the merged file of a job
// folder F as F/output_<name of F>.wav.part and renames it to its own name when it is whole.
// The file made this way is used only when the merged path that "done" names is that very file
// (the same inode), read to its end, a plain PCM WAV whose header matches what was fed, and
// ffmpeg ended well; in every other case (another server, another layout, a failure) it is
// dropped and the merged file is converted as before. ffmpeg gets the same codec arguments and
// the same audio, so the output is the same file: only its input is a pipe instead of a path.

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/process.h"
#include "support/unique_fd.h"

namespace sorelvian {

// Whether the extension is one that ffmpeg encodes to (and so worth starting early).
bool is_streamed_format(std::string_view extension);

class StreamedConversion {
 public:
  // Does nothing for an extension that is not streamed; else starts the thread that follows
  // the merged file once the job folder is known.
  StreamedConversion(std::string extension, std::filesystem::path ffmpeg);
  // Ends ffmpeg if it still runs and removes its folder, with whatever is left in it.
  ~StreamedConversion();
  StreamedConversion(const StreamedConversion&) = delete;
  StreamedConversion& operator=(const StreamedConversion&) = delete;

  // The run knows its job folder now, or not yet (nullopt), and the merged file may have
  // grown: called on every event of the stream.
  void follow(const std::optional<std::filesystem::path>& job_folder);

  // The stream has said "done" with this merged file: feeds ffmpeg the rest, waits for it and
  // gives the file it made, when that is the conversion of exactly this merged file by this
  // ffmpeg with this extension's codec arguments (the caller moves it into place); else
  // nullopt.
  std::optional<std::filesystem::path> take(const std::filesystem::path& merged,
                                            const std::filesystem::path& ffmpeg,
                                            std::string_view extension);

 private:
  struct Snapshot {
    std::optional<std::filesystem::path> folder;
    bool done = false;
    bool cancelled = false;
  };
  Snapshot snapshot();
  void wake();
  void run();
  void open_source(const std::filesystem::path& folder);
  bool start_ffmpeg();
  // Reads and writes what it can without waiting; false on a failure that ends the run.
  bool pump(bool& moved);
  void wait(bool moved);
  void abandon();
  bool source_is(const std::filesystem::path& merged) const;

  const std::string extension_;
  const std::filesystem::path ffmpeg_;
  std::filesystem::path work_dir_;  // ffmpeg's own folder, removed at the end
  std::filesystem::path output_;

  std::mutex mutex_;
  std::optional<std::filesystem::path> folder_;
  bool done_ = false;
  bool cancelled_ = false;

  // The feeding thread's own, read by take() only once it has ended.
  UniqueFd wake_fd_;
  UniqueFd source_;
  UniqueFd input_;  // the write end of ffmpeg's standard input
  std::optional<ChildProcess> child_;
  std::string header_;  // the merged file's first 44 bytes as they were first read
  std::string pending_;
  off_t offset_ = 0;
  bool at_end_ = false;
  bool converted_ = false;

  std::thread thread_;
};

}  // namespace sorelvian
