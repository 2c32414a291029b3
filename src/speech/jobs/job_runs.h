#pragma once

// The job folders this program is synthesising into, and how a run that does not finish ends.
// A job whose run stops short of "generated" (the server killed, a stream error, the window
// closed, the program killed) must not keep saying "generating": it is written "failed" with
// the reason, and the speech server's working files ("output_" + ..., the segments folder
// among them) go, as only a finished run turns them into the job's audio.
//
// One lock orders every status write of the runs here, so the close handler's "failed" is
// never overwritten by a progress state that a stream thread was about to write.

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "speech/jobs/job_files.h"
#include "speech/jobs/job_status.h"

namespace sorelvian {

// The status text of a job that a run of an earlier start (or one cut off by closing) left
// "generating".
inline constexpr std::string_view kInterruptedText =
    "Bị gián đoạn: quá trình tạo audio đã dừng trước khi hoàn thành";

class JobRuns {
 public:
  // Writes a state of the run in update.folder, which counts as running from then on; a
  // "failed" state ends the run as fail() does. Dropped once interrupt_all() has run.
  void record(const JobStatusUpdate& update, const JobSettings& settings, FileSync sync);

  // The server's part of the run in folder has ended and its output is being made from the
  // working files: neither closing nor a library scan may end it and remove them now.
  void make_output(const std::filesystem::path& folder);

  // The output of the run in folder has been made (or its making has ended): nothing runs there.
  void finish(const std::filesystem::path& folder);

  // The run in folder ended short of "generated": "failed" with the text, the working files
  // removed. A write that fails is kept and tried again by settle().
  void fail(const std::filesystem::path& folder, std::string_view status_log,
            const JobSettings& settings);

  // Every run still going fails with kInterruptedText, and no state of a run is written
  // after it: the window is closing.
  void interrupt_all();

  // Tries the failed writes kept so far again. A look at the library starts with it.
  void retry_unwritten();

  // Fails the job in folder (a job folder of the library, itself no link) when it says
  // "generating" while no run here writes it or makes its output: a run of an earlier start
  // that never ended. Returns whether it rewrote the folder.
  bool settle(const std::filesystem::path& folder);

 private:
  struct Ending {
    std::string status_log;
    JobSettings settings;
  };
  // Holding the lock.
  void end_failed(const std::filesystem::path& folder, Ending ending);

  std::mutex mutex_;
  std::map<std::filesystem::path, JobSettings> running_;
  std::set<std::filesystem::path> making_output_;
  // Failed endings whose write has not reached the disk yet.
  std::map<std::filesystem::path, Ending> unwritten_;
  bool closing_ = false;
};

// Removes the speech server's working files from a job folder: every entry whose name begins
// with "output_". What cannot be removed stays.
void remove_job_working_files(const std::filesystem::path& folder);

}  // namespace sorelvian
