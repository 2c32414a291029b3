#pragma once

// Recording a running job's status in its folder's config.json. The speech server may send
// hundreds of progress events a second, and the stream is read on the thread that waits for
// it, so a rewrite of the file (and a wait for the disk) per event would hold the events up.

#include <chrono>
#include <functional>
#include <optional>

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

  // A progress state ("generating") is written at once when it is the folder's first, when its
  // percent differs from the last one written or once kInterval has passed since then, and
  // without waiting for the disk; otherwise it waits for the next event, replacing the one
  // that waited. Any other status ends the run: it is written at once, on the disk, and the
  // state that waited is dropped, as this one replaces it.
  void record(const JobStatusUpdate& update);

  // Writes the state that still waits, on the disk: a run never loses its last state. Call it
  // when the stream has ended, before anything else writes the folder's config.json.
  void flush();

 private:
  void write(const JobStatusUpdate& update, FileSync sync);

  Write write_;
  std::function<Clock::time_point()> now_;
  std::optional<JobStatusUpdate> waiting_;
  // The last state written: its folder, its percent and when.
  std::optional<JobStatusUpdate> written_;
  Clock::time_point written_at_;
};

}  // namespace sorelvian
