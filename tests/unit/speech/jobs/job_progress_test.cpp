#include "speech/jobs/job_progress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace sorelvian {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A recorder on a clock of the test's, and every write it made as
// "<folder> <status> <log> <percent> <disk|later>".
struct Recording {
  JobProgressRecorder::Clock::time_point now{};
  std::vector<std::string> writes;
  JobProgressRecorder recorder{[this](const JobStatusUpdate& update, FileSync sync) {
                                 writes.push_back(update.folder.string() + " " + update.status +
                                                  " " + update.status_log + " " +
                                                  std::to_string(update.process) +
                                                  (sync == FileSync::on_disk ? " disk" : " later"));
                               },
                               [this] { return now; }};

  void progress(const char* folder, const std::string& log, int percent) {
    recorder.record({folder, "generating", log, percent});
  }
};

TEST(JobProgressRecorder, WritesEachNewPercentAtOnceAndTheLastStateAtTheEnd) {
  Recording run;
  // 1,000 events within 100 ms, the percent rising every 10.
  for (int i = 0; i < 1000; ++i) {
    run.now += 100us;
    run.progress("/job", "câu " + std::to_string(i), i / 10);
  }
  run.recorder.flush();
  std::vector<std::string> expected;
  for (int percent = 0; percent < 100; ++percent)
    expected.push_back("/job generating câu " + std::to_string(percent * 10) + " " +
                       std::to_string(percent) + " later");
  expected.push_back("/job generating câu 999 99 disk");
  EXPECT_THAT(run.writes, ElementsAreArray(expected));
}

TEST(JobProgressRecorder, WritesAnUnchangedPercentOncePerInterval) {
  Recording run;
  for (int i = 0; i < 8; ++i) {
    run.progress("/job", "câu " + std::to_string(i), 40);
    run.now += 100ms;
  }
  run.recorder.flush();
  run.recorder.flush();  // nothing waits any more
  EXPECT_THAT(run.writes,
              ElementsAre("/job generating câu 0 40 later", "/job generating câu 3 40 later",
                          "/job generating câu 6 40 later", "/job generating câu 7 40 disk"));
}

TEST(JobProgressRecorder, AnEndStatusReplacesTheStateThatWaitsAndGoesToTheDisk) {
  Recording run;
  run.progress("/job", "a", 10);
  run.progress("/job", "b", 10);
  run.recorder.record({"/job", "failed", "Hết bộ nhớ", 0});
  run.recorder.flush();
  EXPECT_THAT(run.writes,
              ElementsAre("/job generating a 10 later", "/job failed Hết bộ nhớ 0 disk"));
}

TEST(JobProgressRecorder, AnotherFolderGetsItsFirstStateAtOnceAfterTheLastOfTheOther) {
  Recording run;
  run.progress("/one", "a", 10);
  run.progress("/one", "b", 10);
  run.progress("/two", "c", 10);
  EXPECT_THAT(run.writes, ElementsAre("/one generating a 10 later", "/one generating b 10 disk",
                                      "/two generating c 10 later"));
}

// The rewrites for a new percent are made beside the stream: with the disk stalled on one of
// them, the events still go on, and every state is written all the same, in order, by the time
// flush() returns.
TEST(JobProgressRecorder, AStalledRewriteHoldsUpNoEventAndLosesNoState) {
  std::promise<void> disk_free;
  std::shared_future<void> disk = disk_free.get_future().share();
  std::vector<std::string> writes;
  JobProgressRecorder::Clock::time_point now{};
  JobProgressRecorder recorder{[&](const JobStatusUpdate& update, FileSync sync) {
                                 if (sync == FileSync::by_the_system && update.process > 0)
                                   disk.wait();
                                 writes.push_back(update.status_log + " " +
                                                  std::to_string(update.process) +
                                                  (sync == FileSync::on_disk ? " disk" : " later"));
                               },
                               [&] { return now; }};
  // Frees the disk after a generous while if the events were held up behind it, so that such
  // a fault fails the test instead of hanging it.
  std::atomic<bool> events_went_on{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 600 && !events_went_on; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!events_went_on) disk_free.set_value();
  });
  for (int i = 0; i < 50; ++i) {
    now += 100us;
    recorder.record({"/job", "generating", "câu " + std::to_string(i), i / 10});
  }
  const bool held_up = disk.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  events_went_on = true;
  watchdog.join();
  if (!held_up) disk_free.set_value();
  EXPECT_FALSE(held_up) << "the events waited for the stalled rewrite";

  recorder.record({"/job", "failed", "Hết bộ nhớ", 0});
  EXPECT_THAT(writes, ElementsAre("câu 0 0 later", "câu 10 1 later", "câu 20 2 later",
                                  "câu 30 3 later", "câu 40 4 later", "Hết bộ nhớ 0 disk"));
}

}  // namespace
}  // namespace sorelvian
