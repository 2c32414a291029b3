#include "speech/jobs/job_runs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "job_tree.h"
#include "private_tmpfs.h"
#include "speech/jobs/audio_library.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::JobTree;
using testing::read_file;
using testing::write_file;

const JobSettings kSettings{.file_name = "Bai_1", .speaker = "Sorelvian_comnon_voice_02"};

// A job folder as a run left it: its job files, and the speech server's working files.
void lay_out_job(JobTree& tree, const std::string& job, std::string_view status) {
  tree.file(job + "/text_input.txt", "Xin chào")
      .file(job + "/output_segments/output_p001_s001.wav", "RIFF")
      .file(job + "/output_paragraph_001.wav", "RIFF");
  (void)write_job_config(tree.path(job), std::string(status), "Đang đọc câu 3", 40, kSettings);
}

std::string status_of(const JobTree& tree, const std::string& job) {
  auto state = read_job_state(tree.path(job));
  return state.status.value_or("?") + ": " + state.status_log.value_or("?");
}

// A look at the library, as the page's scan makes it: the kept writes tried again, and each
// job folder settled while it is read.
void look_at_library(JobRuns& runs, const fs::path& output_dir) {
  runs.retry_unwritten();
  (void)scan_audio_files(output_dir, [&](const fs::path& folder) { return runs.settle(folder); });
}

const std::vector<std::string> kJobFilesOnly = {"config.json", "text_input.txt"};
const std::vector<std::string> kWithWorkingFiles = {"config.json", "output_paragraph_001.wav",
                                                    "output_segments", "text_input.txt"};

// A program killed mid-job leaves it "generating" with its segments; the next start's
// library finds no run of its own writing it.
TEST(JobRunsSettle, FailsJobsThatNoRunWritesAndLeavesEveryOtherJobAlone) {
  JobTree tree;
  const std::pair<std::string, std::string_view> jobs[] = {
      {"left", kStatusGenerating}, {"planned", kStatusPlanning}, {"done", kStatusGenerated},
      {"failed", kStatusFailed},   {"mine", kStatusGenerating},
  };
  for (const auto& [job, status] : jobs) lay_out_job(tree, job, status);
  JobRuns runs;
  runs.record({tree.path("mine"), "generating", "Đang đọc câu 4", 50}, kSettings,
              FileSync::on_disk);

  look_at_library(runs, tree.root());

  EXPECT_EQ(status_of(tree, "left"), "failed: " + std::string(kInterruptedText));
  EXPECT_EQ(tree.names_in("left"), kJobFilesOnly);
  EXPECT_EQ(read_job_overrides(tree.path("left")).speaker, kSettings.speaker);
  EXPECT_EQ(status_of(tree, "planned"), "planning: Đang đọc câu 3");
  EXPECT_EQ(status_of(tree, "done"), "generated: Đang đọc câu 3");
  EXPECT_EQ(status_of(tree, "failed"), "failed: Đang đọc câu 3");
  EXPECT_EQ(status_of(tree, "mine"), "generating: Đang đọc câu 4");
  for (const char* job : {"planned", "done", "failed", "mine"})
    EXPECT_EQ(tree.names_in(job), kWithWorkingFiles) << job;
}

TEST(JobRunsSettle, AnOutputFolderThatIsNotThereSettlesNothing) {
  JobTree tree;
  JobRuns runs;
  look_at_library(runs, tree.path("missing"));
  EXPECT_THAT(tree.names_in(), ::testing::IsEmpty());
}

// Closing the window ends the server; the process goes before a stream thread has read that.
TEST(JobRunsInterrupt, FailsEveryRunningJobAndKeepsLaterStatesOfItsRunOut) {
  JobTree tree;
  lay_out_job(tree, "a", kStatusGenerating);
  lay_out_job(tree, "b", kStatusGenerating);
  JobRuns runs;
  for (const char* job : {"a", "b"})
    runs.record({tree.path(job), "generating", "Đang đọc câu 1", 10}, kSettings, FileSync::on_disk);

  runs.interrupt_all();
  // What the stream threads still do once their server is gone.
  runs.record({tree.path("a"), "generating", "Đang đọc câu 2", 20}, kSettings,
              FileSync::by_the_system);
  runs.record({tree.path("b"), "failed", "SSE stream lỗi", 0}, kSettings, FileSync::on_disk);
  runs.fail(tree.path("a"), "SSE stream lỗi", kSettings);

  for (const char* job : {"a", "b"}) {
    EXPECT_EQ(status_of(tree, job), "failed: " + std::string(kInterruptedText)) << job;
    EXPECT_EQ(tree.names_in(job), kJobFilesOnly) << job;
  }
}

// Once the server has merged the audio, the program converts it from the working files; the
// page rescans the library meanwhile, and the window may close. Neither may take them away.
TEST(JobRunsMakeOutput, NeitherAScanNorClosingEndsARunWhoseOutputIsBeingMade) {
  JobTree tree;
  lay_out_job(tree, "job", kStatusGenerating);
  JobRuns runs;
  runs.record({tree.path("job"), "generating", "Đang ghép audio", 95}, kSettings,
              FileSync::on_disk);
  runs.make_output(tree.path("job"));

  look_at_library(runs, tree.root());
  runs.interrupt_all();
  EXPECT_EQ(status_of(tree, "job"), "generating: Đang ghép audio");
  EXPECT_EQ(tree.names_in("job"), kWithWorkingFiles);

  // Made, or not: a scan of a later start judges the folder by what it then says.
  runs.finish(tree.path("job"));
  look_at_library(runs, tree.root());
  EXPECT_EQ(status_of(tree, "job"), "failed: " + std::string(kInterruptedText));
}

TEST(JobRunsFail, EndsOnlyARunThatIsStillGoing) {
  JobTree tree;
  lay_out_job(tree, "job", kStatusGenerating);
  JobRuns runs;
  runs.record({tree.path("job"), "generating", "Đang đọc câu 1", 10}, kSettings, FileSync::on_disk);
  runs.fail(tree.path("job"), "SSE stream lỗi: Transferred a partial file", kSettings);
  EXPECT_EQ(status_of(tree, "job"), "failed: SSE stream lỗi: Transferred a partial file");
  EXPECT_EQ(tree.names_in("job"), kJobFilesOnly);

  // The next run in the folder, finished: a late failure of the old one changes nothing.
  runs.record({tree.path("job"), "generating", "Đang kết nối server...", 0}, kSettings,
              FileSync::on_disk);
  runs.finish(tree.path("job"));
  tree.file("job/output_job.wav", "RIFF");
  runs.fail(tree.path("job"), "late", kSettings);
  EXPECT_EQ(status_of(tree, "job"), "generating: Đang kết nối server...");
  EXPECT_EQ(tree.names_in("job"),
            (std::vector<std::string>{"config.json", "output_job.wav", "text_input.txt"}));
}

// On a full disk the "failed" write fails too; once there is room it is made, with the run's
// own text, at the next look at the library.
TEST(JobRunsFail, AFailedWriteOfTheEndIsMadeOnceTheDiskTakesIt) {
  JobTree tree;
  const fs::path disk = tree.path("disk");
  fs::create_directories(disk);
  auto report = testing::run_on_private_tmpfs(disk, 256 << 10, [&] {
    const fs::path job = disk / "job";
    fs::create_directories(job);
    // Empty, so that removing it frees no room on the disk.
    write_file(job / "output_paragraph_001.wav", "");
    JobRuns runs;
    runs.record({job, "generating", "Đang đọc câu 9", 90}, kSettings, FileSync::on_disk);
    // The disk fills up while the server writes its segments, to its last page.
    int files = 0;
    for (std::size_t size : {std::size_t(8) << 10, std::size_t(1)})
      while (replace_file(disk / ("fill_" + std::to_string(files)), std::string(size, 'x')))
        ++files;
    std::string report;
    runs.fail(job, "SSE stream lỗi: Transferred a partial file", kSettings);
    report += read_job_state(job).status.value_or("?") + "\n";
    look_at_library(runs, disk);
    report += read_job_state(job).status.value_or("?") + "\n";
    for (const auto& entry : fs::directory_iterator(disk))
      if (entry.path().filename().string().starts_with("fill_")) fs::remove(entry.path());
    look_at_library(runs, disk);
    auto state = read_job_state(job);
    report += state.status.value_or("?") + ": " + state.status_log.value_or("?") + "\n";
    report += std::to_string(fs::exists(job / "output_paragraph_001.wav"));
    return report;
  });
  if (!report && report.error().starts_with("no private tmpfs")) GTEST_SKIP() << report.error();
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(*report,
            "generating\ngenerating\nfailed: SSE stream lỗi: Transferred a partial file\n0");
}

}  // namespace
}  // namespace sorelvian
