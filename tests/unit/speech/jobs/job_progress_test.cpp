#include "speech/jobs/job_progress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace sorelvian
