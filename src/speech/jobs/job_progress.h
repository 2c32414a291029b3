#pragma once

// Recording a running job's status in its folder's config.json. The speech server may send
// hundreds of progress events a second, and the stream is read on the thread that waits for
// it, so a rewrite of the file (and a wait for the disk) per event would hold the events up.
// The rewrites for a new percent are therefore made on a writer thread of the recorder's, in
// the order they were decided on; every other write waits until those are done and is made on
// the caller's thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "speech/jobs/job_status.h"
#include "support/file_replace.h"

namespace sorelvian {

class JobProgressRecorder {
 public:
  using Clock = std::chrono::steady_clock;
  // Writes one state to the folder it names, waiting for the disk as sync says.
  using Write = std::function<void(const JobStatusUpdate&, FileSync)>;

  // How long a progress state with an unchanged percent may wait behind the last one written.
  static constexpr std::chrono::milliseconds kInterval{250};

  explicit JobProgressRecorder(Write write, std::function<Clock::time_point()> now = Clock::now);
  // Makes the writes still handed to the writer, then ends it.
  ~JobProgressRecorder();
  JobProgressRecorder(const JobProgressRecorder&) = delete;
  JobProgressRecorder& operator=(const JobProgressRecorder&) = delete;

  // A progress state ("generating") is written when it is the folder's first (at once), when
  // its percent differs from the last one written or once kInterval has passed since then (by
  // the writer, without the caller waiting), and without waiting for the disk; otherwise it
  // waits for the next event, replacing the one that waited. Any other status ends the run: it
  // is written at once, on the disk, after the writer's, and the state that waited is dropped,
  // as this one replaces it.
  void record(const JobStatusUpdate& update);

  // Writes the state that still waits, on the disk, after the writer's: a run never loses its
  // last state. Call it when the stream has ended, before anything else writes the folder's
  // config.json; once it returns, every write decided on is made.
  void flush();

 private:
  // On the caller's thread, after the writer's.
  void write(const JobStatusUpdate& update, FileSync sync);
  void hand_to_writer(const JobStatusUpdate& update);
  void wait_for_writer();
  void serve();

  Write write_;
  std::function<Clock::time_point()> now_;
  std::optional<JobStatusUpdate> waiting_;
  // The last state written or handed to the writer: its folder, its percent and when.
  std::optional<JobStatusUpdate> written_;
  Clock::time_point written_at_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<JobStatusUpdate> handed_;  // the writer's, oldest first
  bool writing_ = false;                // the writer is making one
  bool ending_ = false;
  std::thread writer_;  // started with the first write handed to it
};

}  // namespace sorelvian
