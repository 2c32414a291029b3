#include "speech/jobs/job_progress.h"

#include <utility>

#include "speech/jobs/job_files.h"

namespace sorelvian {

JobProgressRecorder::JobProgressRecorder(Write write, std::function<Clock::time_point()> now)
    : write_(std::move(write)), now_(std::move(now)) {}

JobProgressRecorder::~JobProgressRecorder() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void JobProgressRecorder::record(const JobStatusUpdate& update) {
  if (waiting_ && waiting_->folder != update.folder) flush();
  if (update.status != kStatusGenerating) {
    waiting_.reset();
    write(update, FileSync::on_disk);
    return;
  }
  // A folder's first state is on its way to the disk before the event that made it known.
  const bool first = !written_ || written_->folder != update.folder;
  const bool news =
      first || written_->process != update.process || now_() - written_at_ >= kInterval;
  if (!news) {
    waiting_ = update;
    return;
  }
  waiting_.reset();
  if (first) {
    write(update, FileSync::by_the_system);
  } else {
    hand_to_writer(update);
  }
}

void JobProgressRecorder::flush() {
  if (!waiting_) {
    wait_for_writer();
    return;
  }
  write(*waiting_, FileSync::on_disk);
  waiting_.reset();
}

void JobProgressRecorder::write(const JobStatusUpdate& update, FileSync sync) {
  wait_for_writer();
  write_(update, sync);
  written_ = update;
  written_at_ = now_();
}

void JobProgressRecorder::hand_to_writer(const JobStatusUpdate& update) {
  {
    std::lock_guard lock(mutex_);
    handed_.push_back(update);
    if (!writer_.joinable()) writer_ = std::thread([this] { serve(); });
  }
  changed_.notify_all();
  written_ = update;
  written_at_ = now_();
}

void JobProgressRecorder::wait_for_writer() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return handed_.empty() && !writing_; });
}

void JobProgressRecorder::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !handed_.empty() || ending_; });
    if (handed_.empty()) return;
    JobStatusUpdate update = std::move(handed_.front());
    handed_.pop_front();
    writing_ = true;
    lock.unlock();
    // A state that cannot be written is lost as it would be on the caller's thread; the
    // writer must not end the program for it.
    try {
      write_(update, FileSync::by_the_system);
    } catch (...) {
    }
    lock.lock();
    writing_ = false;
    changed_.notify_all();
  }
}

}  // namespace sorelvian
