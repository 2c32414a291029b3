/*
 * Keeps the job folders being synthesised into under one mutex: running_ holds runs that write
 * their status, making_output_ holds runs whose audio is being made, and unwritten_ holds "failed"
 * endings whose write did not succeed. Each way a run ends short of "generated" goes through
 * end_failed, which removes the "output_" entries and writes "failed" with percent 0. Once
 * interrupt_all has set closing_, record writes nothing more.
 */
#include "speech/jobs/job_runs.h"

#include <system_error>
#include <utility>

namespace sorelvian {
namespace {

namespace fs = std::filesystem;

}  // namespace

void remove_job_working_files(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  for (const auto& entry : entries) {
    // "output_segments" also begins with this prefix, so the segments folder is removed whole.
    if (!entry.path().filename().string().starts_with("output_")) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

void JobRuns::record(const JobStatusUpdate& update, const JobSettings& settings, FileSync sync) {
  std::lock_guard lock(mutex_);
  if (update.status == kStatusFailed) {
    if (closing_) return;
    end_failed(update.folder, {update.status_log, settings});
    return;
  }
  // Once closing has ended the runs, a state a stream thread still held must not undo that.
  if (closing_) return;
  // A newer state of the folder replaces any failed ending still kept for it, so retry_unwritten
  // will not overwrite it later.
  unwritten_.erase(update.folder);
  running_.insert_or_assign(update.folder, settings);
  (void)write_job_config(update.folder, update.status, update.status_log, update.process, settings,
                         sync);
}

void JobRuns::make_output(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  running_.erase(folder);
  making_output_.insert(folder);
}

void JobRuns::finish(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  running_.erase(folder);
  making_output_.erase(folder);
}

void JobRuns::fail(const fs::path& folder, std::string_view status_log,
                   const JobSettings& settings) {
  std::lock_guard lock(mutex_);
  if (!running_.contains(folder)) return;
  end_failed(folder, {std::string(status_log), settings});
}

void JobRuns::interrupt_all() {
  std::lock_guard lock(mutex_);
  closing_ = true;
  // running_ is emptied before the loop, so each run is ended exactly once.
  for (auto runs = std::exchange(running_, {}); auto& [folder, settings] : runs)
    end_failed(folder, {std::string(kInterruptedText), std::move(settings)});
}

void JobRuns::retry_unwritten() {
  std::lock_guard lock(mutex_);
  for (auto kept = std::exchange(unwritten_, {}); auto& [folder, ending] : kept) {
    // A folder that went, or lost its job file, has no job left to end.
    std::error_code missing;
    if (fs::exists(folder / kJobConfigFile, missing)) end_failed(folder, std::move(ending));
  }
}

bool JobRuns::settle(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  // A folder tracked here belongs to this program's run or pending retry, so it is left alone.
  if (running_.contains(folder) || making_output_.contains(folder) || unwritten_.contains(folder))
    return false;
  if (read_job_state(folder).status != kStatusGenerating) return false;
  end_failed(folder, {std::string(kInterruptedText), read_job_overrides(folder)});
  return true;
}

void JobRuns::end_failed(const fs::path& folder, Ending ending) {
  running_.erase(folder);
  remove_job_working_files(folder);
  // On failure the ending is kept, and the next retry_unwritten writes it again.
  if (write_job_config(folder, kStatusFailed, ending.status_log, 0, ending.settings))
    unwritten_.erase(folder);
  else
    unwritten_.insert_or_assign(folder, std::move(ending));
}

}  // namespace sorelvian
