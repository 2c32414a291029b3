#include "speech/jobs/job_progress.h"

#include "speech/jobs/job_files.h"

namespace sorelvian {

JobProgressRecorder::JobProgressRecorder(Write write, std::function<Clock::time_point()> now)
    : write_(std::move(write)), now_(std::move(now)) {}

void JobProgressRecorder::record(const JobStatusUpdate& update) {
  if (waiting_ && waiting_->folder != update.folder) flush();
  if (update.status != kStatusGenerating) {
    waiting_.reset();
    write(update, FileSync::on_disk);
    return;
  }
  const bool news = !written_ || written_->folder != update.folder ||
                    written_->process != update.process || now_() - written_at_ >= kInterval;
  if (news) {
    waiting_.reset();
    write(update, FileSync::by_the_system);
  } else {
    waiting_ = update;
  }
}

void JobProgressRecorder::flush() {
  if (!waiting_) return;
  write(*waiting_, FileSync::on_disk);
  waiting_.reset();
}

void JobProgressRecorder::write(const JobStatusUpdate& update, FileSync sync) {
  write_(update, sync);
  written_ = update;
  written_at_ = now_();
}

}  // namespace sorelvian
