/*
 * Tests the audio library: which file names count as finished audio, how scan_audio_files turns an
 * output folder into AudioEntry rows, and what delete_audio_file and library_item_at let go. A
 * scan yields a file entry for each audio file lying directly in a job folder, and one job entry
 * for an unfinished job that has no audio yet. The job's config.json, metadata.json and
 * text_input.txt fill in status, speaker and text, and anything unusable reads as absent. Commands
 * are invoked through TestApp with the output folder saved in its settings, which bounds deletion.
 * Direct calls instead pass the tree root as the library. Hostile files come from helpers: FIFOs,
 * links to a device, nested JSON and links that point out.
 */
#include "speech/jobs/audio_library.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "hostile_files.h"
#include "job_tree.h"
#include "speech/jobs/job_files.h"
#include "speech/jobs/job_runs.h"
#include "support/unique_fd.h"
#include "test_app.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::JobTree;

// Config of a planned job: its file_name becomes the job entry's name and its speaker the entry's
// speaker, as the planned-job test checks.
constexpr const char* kPlanning =
    R"({"status": "planning", "status_log": "", "process": 0, "file_name": "Bai_1.mp3",
        "speaker": "voice_2"})";

// Turns a failed scan into a test failure and an empty list, so callers can index the result
// without checking ok themselves.
std::vector<AudioEntry> scan(const JobTree& tree) {
  auto entries = scan_audio_files(tree.root());
  EXPECT_TRUE(entries.ok()) << entries.error();
  return entries.ok() ? *entries : std::vector<AudioEntry>{};
}

std::vector<std::string> names_of(const std::vector<AudioEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

// Wall-clock milliseconds since the epoch, the unit of created_at.
std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// --- the audio name tests ---

struct AudioNameCase {
  const char* name;
  const char* format;  // null: not listed

  // Makes gtest print the name instead of raw bytes when naming a failing case.
  friend void PrintTo(const AudioNameCase& c, std::ostream* os) { *os << c.name; }
};

class LibraryAudioFormat : public ::testing::TestWithParam<AudioNameCase> {};

TEST_P(LibraryAudioFormat, ListsOnlyFinishedAudioNames) {
  auto format = library_audio_format(GetParam().name);
  if (GetParam().format) {
    EXPECT_EQ(format, GetParam().format);
  } else {
    EXPECT_EQ(format, std::nullopt);
  }
}

// The extension is matched without regard to case and returned in lower case. A lower-case
// "output_" prefix, or a lower-case ".tmp" or ".temp" piece before the extension, excludes a name,
// while the upper-case forms do not. ".wav" alone is excluded, but "..wav" is accepted. Opus, a
// trailing ".part" and a name that is not valid UTF-8 are not listed.
INSTANTIATE_TEST_SUITE_P(
    Names, LibraryAudioFormat,
    ::testing::Values(AudioNameCase{"Song.WAV", "wav"}, AudioNameCase{"a.mp3", "mp3"},
                      AudioNameCase{"a.M4a", "m4a"}, AudioNameCase{"Bài 1.ogg", "ogg"},
                      AudioNameCase{"a.b.FLAC", "flac"}, AudioNameCase{"..wav", "wav"},
                      AudioNameCase{"Output_x.wav", "wav"}, AudioNameCase{"a.TMP.wav", "wav"},
                      AudioNameCase{"a.TEMP.wav", "wav"},
                      AudioNameCase{"output_final.wav", nullptr},
                      AudioNameCase{"a.tmp.wav", nullptr}, AudioNameCase{"take.temp.mp3", nullptr},
                      AudioNameCase{"x.tmpl.wav", nullptr}, AudioNameCase{".wav", nullptr},
                      AudioNameCase{"wav", nullptr}, AudioNameCase{"a.", nullptr},
                      AudioNameCase{"notes.txt", nullptr}, AudioNameCase{"a.opus", nullptr},
                      AudioNameCase{"a.wav.part", nullptr},
                      AudioNameCase{"a.w\xFF"
                                    "av",
                                    nullptr},
                      AudioNameCase{".config.json.0a1b.tmp", nullptr}));

// --- what a scan finds ---

TEST(ScanAudioFiles, AMissingOutputFolderOrAFileGivesNothing) {
  JobTree tree;
  tree.file("plain.wav", "x");
  // Neither a missing output folder nor a path that is a plain file is an error: both give an ok,
  // empty list.
  for (const fs::path& path : {tree.path("missing"), tree.path("plain.wav")}) {
    auto entries = scan_audio_files(path);
    ASSERT_TRUE(entries.ok()) << entries.error();
    EXPECT_THAT(*entries, IsEmpty());
  }
}

TEST(ScanAudioFiles, ListsOnlyAudioFilesDirectlyInJobFolders) {
  JobTree tree;
  // Each name but Song.WAV is excluded for a different reason. Some are bookkeeping, temporary or
  // output names. notes.txt is not audio, deep.wav lies two levels down, folder.mp3 is a folder,
  // and loose.wav lies in the root rather than in a job folder.
  tree.file("job/output_final.wav", "x")
      .file("job/a.tmp.wav", "x")
      .file("job/take.temp.mp3", "x")
      .file("job/.wav", "x")
      .file("job/notes.txt", "x")
      .file("job/.config.json.0123456789abcdef.tmp", "{")
      .file("job/Song.WAV", "12345")
      .file("job/inner/deep.wav", "x")
      .folder("job/folder.mp3")
      .file("loose.wav", "x");
  auto entries = scan(tree);
  ASSERT_EQ(entries.size(), 1u);
  const auto& song = entries[0];
  // A file entry's id and file path are its full path.
  EXPECT_EQ(song.id, tree.path("job/Song.WAV").string());
  EXPECT_EQ(song.file_path, song.id);
  EXPECT_EQ(song.name, "Song.WAV");
  EXPECT_EQ(song.format, "wav");
  // The size is the byte count, here the 5 bytes of "12345".
  EXPECT_EQ(song.size, 5u);
  // A file without job files is a finished job.
  EXPECT_EQ(song.text, "");
  // With no metadata the speaker falls back to a fixed default, and the status, process and log to
  // those of a finished job.
  EXPECT_EQ(song.speaker, "Pellarine");
  EXPECT_EQ(song.status, "generated");
  EXPECT_EQ(song.process, 100);
  EXPECT_EQ(song.status_log, "Hoàn thành");
}

TEST(ScanAudioFiles, FollowsLinksAndSkipsBrokenOnes) {
  JobTree tree;
  tree.file("store/real.wav", "abc").folder("job");
  // linked.wav points at store/real.wav, and broken.wav at a file that does not exist. linked-job
  // is a second name for the job folder, so the scan walks it as a folder of its own.
  fs::create_symlink(tree.path("store/real.wav"), tree.path("job/linked.wav"));
  fs::create_symlink(tree.path("store/gone.wav"), tree.path("job/broken.wav"));
  fs::create_directory_symlink(tree.path("job"), tree.path("linked-job"));
  auto entries = scan(tree);
  std::vector<std::string> ids;
  for (const auto& entry : entries) ids.push_back(entry.id);
  // Ids keep the path the scan walked, not the link's target, so the same file appears once under
  // each name. The broken link is dropped under both folder names.
  EXPECT_THAT(ids, ::testing::UnorderedElementsAre(tree.path("store/real.wav").string(),
                                                   tree.path("job/linked.wav").string(),
                                                   tree.path("linked-job/linked.wav").string()));
}

TEST(ScanAudioFiles, FilesOfOneFolderShareItsTextSpeakerAndStatus) {
  JobTree tree;
  // metadata.json supplies text and speaker, and config.json supplies status, process and log.
  // Both apply to every audio file in the folder.
  tree.file("job/a.mp3", "x")
      .file("job/b.flac", "y")
      .file("job/metadata.json", R"({"text": "Xin chào", "speaker": "voice_3", "format": "mp3"})")
      .file("job/config.json",
            R"({"status": "generating", "process": 40, "status_log": "Đang tạo"})");
  auto entries = scan(tree);
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.text, "Xin chào");
    EXPECT_EQ(entry.speaker, "voice_3");
    EXPECT_EQ(entry.status, "generating");
    EXPECT_EQ(entry.process, 40);
    EXPECT_EQ(entry.status_log, "Đang tạo");
  }
}

struct TextCase {
  const char* label;
  std::optional<std::string> metadata;  // metadata.json's bytes
  std::optional<std::string> text_input;
  std::string text;
  // The duration the entry must carry, which the scan derives from the text.
  std::uint32_t duration;

  friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.label; }
};

class FolderText : public ::testing::TestWithParam<TextCase> {};

TEST_P(FolderText, PrefersMetadataThenTheTrimmedInput) {
  JobTree tree;
  tree.file("job/a.wav", "x");
  // Each of the two job files is written only when the case has bytes for it, so an absent
  // optional means the file is absent.
  if (GetParam().metadata) tree.file("job/metadata.json", *GetParam().metadata);
  if (GetParam().text_input) tree.file("job/text_input.txt", *GetParam().text_input);
  auto entries = scan(tree);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, GetParam().text);
  EXPECT_EQ(entries[0].duration, GetParam().duration);
}

// The expected duration of 2 for this text holds only if the scan counts characters, since its
// UTF-8 byte count is larger than 31.
const std::string k31Characters = "Đây là một câu dài ba mươi mốt.";  // 31 characters, more bytes

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderText,
    ::testing::Values(
        TextCase{"two spaces count", R"({"text": "  "})", "ignored", "  ", 0},
        TextCase{"characters not bytes", json{{"text", k31Characters}}.dump(), std::nullopt,
                 k31Characters, 2},
        TextCase{"empty metadata text", R"({"text": ""})", " \n\tXin chào\u3000\n", "Xin chào", 0},
        TextCase{"non-string text", R"({"text": 5})", "Bài", "Bài", 0},
        TextCase{"unusable metadata", "\xEF\xBB\xBF{\"text\": \"x\"}", "Bài", "Bài", 0},
        TextCase{"input not UTF-8", std::nullopt, "caf\xE9", "", 0},
        TextCase{"nothing", std::nullopt, std::nullopt, "", 0},
        TextCase{"untrimmed metadata", R"({"text": " a\n"})", std::nullopt, " a\n", 0}),
    [](const auto& info) {
      std::string name;
      // gtest accepts only letters, digits and underscores in parameter names, so every other
      // character of the label becomes '_'.
      for (char c : std::string(info.param.label)) name += std::isalnum((unsigned char)c) ? c : '_';
      return name;
    });

TEST(ScanAudioFiles, APlannedJobGivesOneJobEntry) {
  JobTree tree;
  // A folder with a config and no audio yields one job entry, whose id and file path are the
  // folder itself.
  tree.file("2025-03-08_Audio_1/config.json", kPlanning)
      .file("2025-03-08_Audio_1/text_input.txt", "  Xin chào các bạn\n");
  auto before = now_ms();
  auto entries = scan(tree);
  auto after = now_ms();
  ASSERT_EQ(entries.size(), 1u);
  const auto& job = entries[0];
  EXPECT_EQ(job.id, tree.path("2025-03-08_Audio_1").string());
  EXPECT_EQ(job.file_path, job.id);
  EXPECT_EQ(job.name, "Bai_1.mp3");
  // The job entry's text is text_input.txt with its surrounding spaces and newline trimmed.
  EXPECT_EQ(job.text, "Xin chào các bạn");
  EXPECT_EQ(job.speaker, "voice_2");
  EXPECT_EQ(job.format, "PLANNING");
  EXPECT_EQ(job.size, 0u);
  EXPECT_EQ(job.duration, 0u);
  EXPECT_EQ(job.status, "planning");
  EXPECT_EQ(job.process, 0);
  EXPECT_EQ(job.status_log, "");
  // The folder was made during this test: its creation time, or the scan's time when the
  // file system keeps none.
  EXPECT_GE(job.created_at + 5000, before);
  EXPECT_LE(job.created_at, after);
}

struct JobEntryCase {
  const char* label;
  std::string config;
  bool listed;

  friend void PrintTo(const JobEntryCase& c, std::ostream* os) { *os << c.label; }
};

class JobEntryStatus : public ::testing::TestWithParam<JobEntryCase> {};

TEST_P(JobEntryStatus, ListsOnlyUnfinishedJobsWithoutAudio) {
  JobTree tree;
  tree.file("job/config.json", GetParam().config).file("job/text_input.txt", "x");
  EXPECT_EQ(scan(tree).size(), GetParam().listed ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JobEntryStatus,
    ::testing::Values(JobEntryCase{"planning", R"({"status": "planning"})", true},
                      JobEntryCase{"generating", R"({"status": "generating"})", true},
                      JobEntryCase{"running", R"({"status": "running"})", true},
                      JobEntryCase{"failed", R"({"status": "failed"})", true},
                      JobEntryCase{"generated", R"({"status": "generated"})", false},
                      JobEntryCase{"other case", R"({"status": "Planning"})", false},
                      JobEntryCase{"no status", R"({"process": 0})", false},
                      JobEntryCase{"status of another type", R"({"status": 1})", false},
                      JobEntryCase{"unusable file", "\xEF\xBB\xBF{\"status\": \"planning\"}",
                                   false}),
    [](const auto& info) {
      std::string name;
      for (char c : std::string(info.param.label)) name += std::isalnum((unsigned char)c) ? c : '_';
      return name;
    });

TEST(ScanAudioFiles, AFolderWithoutConfigOrAudioIsNotListed) {
  JobTree tree;
  // Neither text_input.txt alone nor an empty folder makes a folder a job.
  tree.file("job/text_input.txt", "x").folder("empty");
  EXPECT_THAT(scan(tree), IsEmpty());
}

TEST(ScanAudioFiles, AJobEntryFallsBackForWhatItsConfigLacks) {
  JobTree tree;
  // The first config has a speaker that is not a string, and the second folder's name begins with
  // a byte that is not valid UTF-8.
  tree.file("2025-03-08_Audio_2/config.json", R"({"status": "failed", "speaker": 3})")
      .file("\xFFjob/config.json", R"({"status": "failed"})");
  auto entries = scan(tree);
  ASSERT_EQ(entries.size(), 2u);
  // Without a file_name the name is the folder's name, or "Audio" when that name is not valid
  // UTF-8.
  EXPECT_THAT(names_of(entries), ::testing::UnorderedElementsAre("2025-03-08_Audio_2", "Audio"));
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.speaker, "Pellarine");
    // Process and log missing from the config stay absent, which the page gets as null.
    EXPECT_EQ(entry.process, std::nullopt);
    EXPECT_EQ(entry.status_log, std::nullopt);
    EXPECT_EQ(entry.text, "");
  }
  auto invalid = std::find_if(entries.begin(), entries.end(),
                              [](const AudioEntry& e) { return e.name == "Audio"; });
  // The id keeps the folder's path, with the invalid byte replaced by the three bytes shown here.
  EXPECT_EQ(invalid->id, tree.root().string() + "/\xEF\xBF\xBDjob");
}

TEST(ScanAudioFiles, AnAudioFileInARunningJobIsAFileEntry) {
  JobTree tree;
  // Once a job folder holds audio, its audio is listed as a file entry, even while the job is
  // still generating, and no job entry is added.
  tree.file("job/config.json", R"({"status": "generating", "process": 40, "status_log": "40%"})")
      .file("job/part.wav", "x");
  auto entries = scan(tree);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].format, "wav");
  EXPECT_EQ(entries[0].status, "generating");
  EXPECT_EQ(entries[0].process, 40);
  EXPECT_EQ(entries[0].status_log, "40%");
}

TEST(ScanAudioFiles, SortsNewestFirstAndKeepsDiscoveryOrderForEqualTimes) {
  JobTree tree;
  // one.wav, three.wav and four.wav share a time, across two folders, and two.wav is newer than
  // all of them.
  tree.file("a/one.wav").file("a/two.wav").file("a/three.wav").file("b/four.wav");
  tree.modified_at("a/one.wav", 1700000000123)
      .modified_at("a/two.wav", 1700000005000)
      .modified_at("a/three.wav", 1700000000123)
      .modified_at("b/four.wav", 1700000000123);
  auto entries = scan(tree);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "two.wav");
  EXPECT_EQ(entries[0].created_at, 1700000005000u);
  // The equal ones in the order the listings gave them.
  std::vector<std::string> found_order;
  // Rebuilds the directory listings' own order, leaving out two.wav, so the tie order matches
  // whatever order the file system gives.
  for (const auto& folder : fs::directory_iterator(tree.root()))
    for (const auto& file : fs::directory_iterator(folder.path()))
      if (file.path().filename() != "two.wav") found_order.push_back(file.path().filename());
  EXPECT_THAT(names_of({entries.begin() + 1, entries.end()}),
              ::testing::ElementsAreArray(found_order));
  EXPECT_EQ(entries[1].created_at, 1700000000123u);
}

TEST(ScanAudioFiles, ManyFoldersReadInParallelKeepTheOrderOfOneWalk) {
  JobTree tree;
  // Few distinct times, so that most entries are ordered by where they were found.
  std::map<fs::path, std::uint64_t> times;
  for (int i = 0; i < 500; ++i) {
    // Folder i holds i % 3 + 1 files, so 500 folders hold 999 files.
    for (int file = 0; file <= i % 3; ++file) {
      const std::string name =
          "job_" + std::to_string(i) + "/part_" + std::to_string(file) + ".wav";
      // (i * 7 + file) % 5 gives only five distinct seconds. For example, i = 1 and file = 0 give
      // 7 % 5 = 2, so 1700000002000 ms.
      const std::uint64_t time = 1700000000000 + (i * 7 + file) % 5 * 1000;
      tree.file(name).modified_at(name, static_cast<std::int64_t>(time));
      times[tree.path(name)] = time;
    }
  }
  // The same walk done one folder after another.
  std::vector<fs::path> walk;
  for (const auto& folder : fs::directory_iterator(tree.root()))
    for (const auto& file : fs::directory_iterator(folder.path())) walk.push_back(file.path());
  // A stable descending sort over the sequential walk is the order the scan must produce, however
  // it splits folders across threads.
  std::stable_sort(walk.begin(), walk.end(),
                   [&](const fs::path& a, const fs::path& b) { return times[a] > times[b]; });
  std::vector<std::string> expected;
  for (const auto& path : walk) expected.push_back(path.string());

  std::vector<std::string> ids;
  for (const auto& entry : scan(tree)) ids.push_back(entry.id);
  EXPECT_EQ(ids, expected);
}

TEST(ScanAudioFiles, PassesOverWhatAJobFolderHoldsInsteadOfItsFiles) {
  JobTree tree;
  // bomb holds nested JSON in both job files. fifo's config is a FIFO with no writer, zero's job
  // files all link to a device, and planned is an ordinary planned job.
  tree.file("bomb/config.json", R"({"status": "failed", "x": )" + testing::nested_arrays() + "}")
      .file("bomb/metadata.json", testing::nested_objects())
      .file("bomb/a.wav")
      .file("fifo/b.wav")
      .file("zero/c.wav")
      .file("planned/config.json", kPlanning);
  testing::make_fifo(tree.path("fifo/config.json"));
  for (const char* name : {"config.json", "metadata.json", "text_input.txt"})
    testing::link_to_dev_zero(tree.path("zero") / name);

  // The helper guards the FIFO so that opening it cannot hang the scan.
  auto entries = testing::without_waiting_for_a_writer(
      tree.path("fifo/config.json"), [&] { return scan_audio_files(tree.root()); });
  ASSERT_TRUE(entries.ok()) << entries.error();
  std::vector<std::string> names = names_of(*entries);
  std::sort(names.begin(), names.end());
  // Each of the three hostile folders still lists its audio, and only the planned job gives a job
  // entry.
  EXPECT_THAT(names, ElementsAre("Bai_1.mp3", "a.wav", "b.wav", "c.wav"));
  // Each unusable file reads as absent.
  for (const auto& entry : *entries) {
    // Job entries are skipped: only the file entries from the hostile folders are checked for
    // fallback values.
    if (entry.format == kJobEntryFormat) continue;
    EXPECT_EQ(entry.status, "generated") << entry.name;
    EXPECT_EQ(entry.speaker, "Pellarine") << entry.name;
    EXPECT_EQ(entry.text, "") << entry.name;
  }
}

TEST(ScanAudioFiles, ATimeBefore1970IsZero) {
  JobTree tree;
  // A modification time 5 s before the epoch must not wrap around in the unsigned created_at.
  tree.file("a/old.wav").modified_at("a/old.wav", -5000);
  auto entries = scan(tree);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].created_at, 0u);
}

TEST(ScanAudioFiles, NeverFailsWhileASynthesisRewritesTheConfig) {
  JobTree tree;
  tree.file("job/part.wav", "x");
  (void)write_job_config(tree.path("job"), "generating", "0%", 0, {});
  std::atomic<bool> done = false;
  std::thread synthesis([&] {
    // Rewrites the config in a tight loop, with the same percent in both the log and the process,
    // so a mix of two writes could be detected.
    for (int percent = 0; !done; percent = (percent + 1) % 100) {
      (void)write_job_config(tree.path("job"), "generating", std::to_string(percent) + "%", percent,
                             {});
    }
  });
  for (int i = 0; i < 300; ++i) {
    auto entries = scan_audio_files(tree.root());
    ASSERT_TRUE(entries.ok()) << entries.error();
    ASSERT_EQ(entries->size(), 1u);
    // Never a half-written file read as absent: the status stays the one on disk.
    ASSERT_EQ((*entries)[0].status, "generating");
    // Log and process must come from one write, so a scan never sees a torn or mixed config.
    ASSERT_EQ((*entries)[0].status_log, std::to_string(*(*entries)[0].process) + "%");
  }
  done = true;
  synthesis.join();
  // Once the writer stops, no temporary file from the rewrites is left in the folder.
  EXPECT_THAT(tree.names_in("job"), ElementsAre("config.json", "part.wav"));
}

// --- the page's form ---

TEST(ScanAudioFilesCommand, AnswersWithTheEntriesAsThePageReadsThem) {
  testing::TestApp app;
  const fs::path output = app.home().root() / "Audio";
  testing::write_file(output / "job/a.mp3", "abc");
  testing::write_file(output / "plan/config.json", kPlanning);
  // The command takes the output folder as outputDir and answers with a JSON array.
  auto reply = app.invoke("scan_audio_files", {{"outputDir", output.string()}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  ASSERT_EQ(reply->size(), 2u);
  for (const auto& entry : *reply) {
    std::vector<std::string> keys;
    for (const auto& item : entry.items()) keys.push_back(item.key());
    // The keys must come in this exact camelCase order, for both entry kinds.
    EXPECT_THAT(keys, ElementsAre("id", "name", "text", "speaker", "format", "size", "duration",
                                  "createdAt", "filePath", "status", "process", "statusLog"));
    if (entry["format"] == "PLANNING") {
      EXPECT_EQ(entry["statusLog"], "");
      // A job entry's filePath is its folder, here plan.
      EXPECT_EQ(entry["filePath"], (output / "plan").string());
    } else {
      EXPECT_EQ(entry["size"], 3);
      // createdAt must be an unsigned JSON number, not a float or a string.
      EXPECT_EQ(entry["createdAt"].is_number_unsigned(), true);
    }
  }
}

// A job that a run of an earlier start left "generating" is listed as it is once settled,
// among folders read on several threads.
TEST(ScanAudioFilesCommand, ListsALeftJobAsFailed) {
  testing::TestApp app;
  const fs::path output = app.home().root() / "Audio";
  // 100 finished jobs make the scan read folders on several threads.
  for (int i = 0; i < 100; ++i)
    testing::write_file(output / ("job_" + std::to_string(i)) / "a.mp3", "abc");
  testing::write_file(output / "left/output_paragraph_001.wav", "RIFF");
  (void)write_job_config(output / "left", "generating", "Đang đọc câu 3", 40, {});
  auto reply = app.invoke("scan_audio_files", {{"outputDir", output.string()}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  // 100 file entries plus one job entry: the left job's working file is gone, so it has no audio
  // to list.
  ASSERT_EQ(reply->size(), 101u);
  auto left = std::find_if(reply->begin(), reply->end(),
                           [](const auto& entry) { return entry["format"] == "PLANNING"; });
  ASSERT_NE(left, reply->end());
  // The command settles the job before answering: status failed, the interrupted text as log, and
  // process reset to 0.
  EXPECT_EQ((*left)["status"], "failed");
  EXPECT_EQ((*left)["statusLog"], kInterruptedText);
  EXPECT_EQ((*left)["process"], 0);
  // The working files of the run went with it.
  EXPECT_FALSE(fs::exists(output / "left/output_paragraph_001.wav"));
}

// --- deleting ---

// The settings' output folder bounds what delete_audio_file may remove.
using testing::save_output_folder;

TEST(DeleteAudioFile, LeavesAFolderThatStillHoldsAudio) {
  JobTree tree;
  tree.file("job/a.wav").file("job/b.wav").file("job/config.json", "{}");
  // b.wav keeps the folder a job with audio, so only a.wav goes.
  ASSERT_TRUE(delete_audio_file(tree.path("job/a.wav"), tree.root()).ok());
  EXPECT_THAT(tree.names_in("job"), ElementsAre("b.wav", "config.json"));
}

struct LeftOverCase {
  const char* label;
  std::vector<std::string> left;  // names beside the deleted file
  bool folder_removed;

  friend void PrintTo(const LeftOverCase& c, std::ostream* os) { *os << c.label; }
};

class DeleteLastAudioFile : public ::testing::TestWithParam<LeftOverCase> {};

// After its last audio goes, the folder is removed only when all that is left beside it is
// bookkeeping.
TEST_P(DeleteLastAudioFile, RemovesAFolderLeftWithOnlyBookkeeping) {
  JobTree tree;
  tree.file("job/a.wav");
  for (const auto& name : GetParam().left) {
    if (name.ends_with("/")) {
      tree.folder("job/" + name);
    } else {
      tree.file("job/" + name, "x");
    }
  }
  ASSERT_TRUE(delete_audio_file(tree.path("job/a.wav"), tree.root()).ok());
  EXPECT_EQ(fs::exists(tree.path("job")), !GetParam().folder_removed);
  EXPECT_FALSE(fs::exists(tree.path("job/a.wav")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteLastAudioFile,
    ::testing::Values(
        LeftOverCase{"nothing", {}, true},
        LeftOverCase{"config and metadata", {"config.json", "metadata.json"}, true},
        LeftOverCase{"all job files",
                     {"config.json", "metadata.json", "text_input.txt", "generation_plan.json"},
                     true},
        LeftOverCase{"a crashed write", {"config.json", ".config.json.0123456789abcdef.tmp"}, true},
        LeftOverCase{"judged by name", {"config.json/"}, true},
        LeftOverCase{"another file", {"config.json", "notes.txt"}, false},
        LeftOverCase{"a folder", {"segments/"}, false},
        LeftOverCase{"another case", {"Config.json"}, false}),
    [](const auto& info) {
      std::string name;
      for (char c : std::string(info.param.label)) name += std::isalnum((unsigned char)c) ? c : '_';
      return name;
    });

TEST(DeleteAudioFile, RemovesAWholeJobFolder) {
  JobTree tree;
  tree.file("job/config.json", kPlanning)
      .file("job/text_input.txt", "x")
      .file("job/Bai 1.MP3")
      .file("job/output_paragraph_001.wav")
      .file("job/output_segments/output_p001_s001.wav");
  // Passing the folder itself deletes the whole job, segments subfolder included, but leaves the
  // output folder.
  ASSERT_TRUE(delete_audio_file(tree.path("job"), tree.root()).ok());
  EXPECT_FALSE(fs::exists(tree.path("job")));
  EXPECT_TRUE(fs::exists(tree.root()));
  // A finished job with no config.json left is still one.
  tree.file("done/metadata.json", "{}").file("done/a.wav");
  ASSERT_TRUE(delete_audio_file(tree.path("done"), tree.root()).ok());
  EXPECT_FALSE(fs::exists(tree.path("done")));
}

// Folders of a library that is a folder of the user's own (the home folder here): only one
// that a job made goes whole.
struct ForeignFolderCase {
  const char* label;
  std::vector<std::string> files;  // below the folder; a trailing "/" is a folder
  // The exact error the command must answer with.
  std::string reason;

  friend void PrintTo(const ForeignFolderCase& c, std::ostream* os) { *os << c.label; }
};

// Refusal for a folder with neither a config.json nor a metadata.json file; a folder named
// config.json does not count as one.
constexpr const char* kNoJobFiles =
    "Không xóa được thư mục: thư mục không phải thư mục công việc: không có config.json hay "
    "metadata.json";

// Refusal naming the entry of the folder that is not a job file.
std::string foreign(const std::string& name) {
  return "Không xóa được thư mục: thư mục không phải thư mục công việc: \"" + name +
         "\" không phải file của công việc";
}

class DeleteForeignFolder : public ::testing::TestWithParam<ForeignFolderCase> {};

TEST_P(DeleteForeignFolder, IsRefusedAndLeftWhole) {
  testing::TestApp app;
  const fs::path home = app.home().root();
  // The output folder is the home itself, so "folder" is a direct child, the only place a job
  // folder may be.
  save_output_folder(app, home);
  const fs::path folder = home / "folder";
  fs::create_directories(folder);
  for (const auto& name : GetParam().files) {
    if (name.ends_with("/"))
      fs::create_directories(folder / name);
    else
      testing::write_file(folder / name, "x");
  }
  // The whole home is listed before and after, so any file removed by a refused delete would show.
  const auto before = testing::tree_of(home);
  auto reply = app.invoke("delete_audio_file", {{"filePath", folder.string()}});
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), GetParam().reason);
  EXPECT_EQ(testing::tree_of(home), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteForeignFolder,
    ::testing::Values(
        ForeignFolderCase{"documents", {"report.odt", "song.mp3"}, kNoJobFiles},
        ForeignFolderCase{"an empty folder", {}, kNoJobFiles},
        ForeignFolderCase{"only a text", {"text_input.txt"}, kNoJobFiles},
        ForeignFolderCase{"a config folder", {"config.json/", "a.wav"}, kNoJobFiles},
        ForeignFolderCase{
            "a job file beside a key", {"config.json", "id_ed25519"}, foreign("id_ed25519")},
        ForeignFolderCase{
            "a folder of its own", {"metadata.json", "a.wav", "photos/"}, foreign("photos")},
        ForeignFolderCase{
            "something else among segments",
            {"config.json", "output_segments/output_p001_s001.wav", "output_segments/notes.txt"},
            foreign("output_segments")},
        ForeignFolderCase{"a segments folder within segments",
                          {"config.json", "output_segments/output_x/"},
                          foreign("output_segments")},
        ForeignFolderCase{
            "no audio extension", {"config.json", "a.wav.txt"}, foreign("a.wav.txt")}),
    [](const auto& info) {
      std::string name;
      for (char c : std::string(info.param.label)) name += std::isalnum((unsigned char)c) ? c : '_';
      return name;
    });

TEST(DeleteAudioFileCommand, ALinkInAJobFolderKeepsTheFolder) {
  testing::TestApp app;
  const fs::path home = app.home().root();
  save_output_folder(app, home);
  testing::write_file(home / ".ssh/id_ed25519", "key");
  testing::write_file(home / "job/config.json", kPlanning);
  // A link to a folder named like audio is not taken as an audio file, so the job folder is
  // refused, and nothing reached through the link may go either.
  fs::create_symlink(home / ".ssh", home / "job/keys.wav");
  const auto before = testing::tree_of(home);
  auto reply = app.invoke("delete_audio_file", {{"filePath", (home / "job").string()}});
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), foreign("keys.wav"));
  EXPECT_EQ(testing::tree_of(home), before);
}

TEST(DeleteAudioFile, APathWhereNothingIsDoesNothing) {
  JobTree tree;
  tree.file("job/a.wav");
  // Deleting a path where nothing exists succeeds and changes nothing.
  EXPECT_TRUE(delete_audio_file(tree.path("job/gone.wav"), tree.root()).ok());
  EXPECT_THAT(tree.names_in("job"), ElementsAre("a.wav"));
}

// A job folder swapped back and forth with a link to a folder outside the library while its
// file is deleted again and again: whatever the timing, only the library's file may go.
TEST(DeleteAudioFile, AJobFolderSwappedForALinkNeverLeadsTheDeletionOut) {
  JobTree tree;
  // The outside folder lies beside the library root, so no path within the library reaches it
  // without a link.
  const fs::path outside = tree.root().parent_path() / "outside";
  testing::write_file(outside / "a.wav", "keep");
  // b.wav keeps the job folder in place when a.wav goes.
  tree.file("job/a.wav", "RIFF").file("job/b.wav", "RIFF").file("job/config.json", kPlanning);
  fs::create_symlink(outside, tree.path("swap"));
  // Holds the real job folder open, so a.wav can be recreated and checked there whichever name the
  // folder has at that moment.
  const UniqueFd real_job(::open(tree.path("job").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(real_job.get(), 0);

  std::atomic<bool> stop{false};
  // Atomically exchanges job and swap over and over, so job/a.wav alternately names the library's
  // file and the outside one.
  std::jthread swapper([&] {
    while (!stop)
      ::renameat2(AT_FDCWD, tree.path("job").c_str(), AT_FDCWD, tree.path("swap").c_str(),
                  RENAME_EXCHANGE);
  });
  int lost = 0;
  int deleted_in_library = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Bounded by 3000 attempts or 20 s, and stopped at the first loss.
  for (int attempt = 0; attempt < 3000 && lost == 0 && std::chrono::steady_clock::now() < deadline;
       ++attempt) {
    // Each attempt starts with a.wav present in the real job folder.
    const UniqueFd made(::openat(real_job.get(), "a.wav", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_GE(made.get(), 0);
    (void)delete_audio_file(tree.path("job/a.wav"), tree.root());
    struct stat info {};
    // Counts the deletions that did land in the library, so a run where the race blocked every
    // deletion fails too.
    if (::fstatat(real_job.get(), "a.wav", &info, 0) != 0) ++deleted_in_library;
    if (!fs::exists(outside / "a.wav")) {
      ++lost;
      // The outside file is restored after a loss, though the loop then ends.
      testing::write_file(outside / "a.wav", "keep");
    }
  }
  // Stops the swapper; the jthread joins when it leaves scope.
  stop = true;
  EXPECT_EQ(lost, 0);
  EXPECT_GT(deleted_in_library, 0);
}

TEST(DeleteAudioFileCommand, AnswersNull) {
  testing::TestApp app;
  save_output_folder(app, app.home().root() / "Audio");
  const fs::path job = app.home().root() / "Audio/job";
  testing::write_file(job / "a.wav", "x");
  testing::write_file(job / "metadata.json", "{}");
  auto reply = app.invoke("delete_audio_file", {{"filePath", (job / "a.wav").string()}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  // metadata.json alone is bookkeeping, so deleting the only audio removes the whole folder, and
  // the reply is JSON null.
  EXPECT_TRUE(reply->is_null());
  EXPECT_FALSE(fs::exists(job));
}

TEST(DeleteAudioFileCommand, WithoutSettingsDeletesNothing) {
  testing::TestApp app;
  const fs::path job = app.home().root() / "Audio/job";
  testing::write_file(job / "a.wav", "x");
  auto reply = app.invoke("delete_audio_file", {{"filePath", (job / "a.wav").string()}});
  ASSERT_FALSE(reply.ok());
  // With no saved settings the command refuses, passing on the error from reading them, and
  // deletes nothing.
  EXPECT_EQ(reply.error(),
            "Không xóa được file: không đọc được thư mục lưu trữ audio trong cài đặt: No such "
            "file or directory");
  EXPECT_TRUE(fs::exists(job / "a.wav"));
}

// --- what may be deleted ---
//
// A library in a throwaway home: lib/Audio is the output folder, and around it lie what a
// mistaken or hostile path may reach.
struct Library {
  fs::path home;
  // Declared after home, so home is already set when out is built from it.
  fs::path out = home / "lib" / "Audio";

  // Builds a job with audio, a config, a note and a subfolder, plus a file beside the output
  // folder and a folder outside it. out_link.wav and alias link from inside to outside, and via
  // links from outside to the output folder.
  explicit Library(fs::path root) : home(std::move(root)) {
    testing::write_file(out / "job/a.wav", "RIFF");
    testing::write_file(out / "job/config.json", kPlanning);
    testing::write_file(out / "job/notes.txt", "notes");
    testing::write_file(out / "job/sub/d.wav", "RIFF");
    testing::write_file(home / "lib/beside.wav", "RIFF");
    testing::write_file(home / "elsewhere/b.wav", "RIFF");
    testing::write_file(home / "elsewhere/job/c.wav", "RIFF");
    fs::create_symlink(home / "elsewhere/b.wav", out / "job/out_link.wav");
    fs::create_symlink(home / "elsewhere/job", out / "alias");
    fs::create_symlink(out, home / "via");
  }
};

struct RefusedCase {
  const char* label;
  // The path, given the library; relative ones stay relative.
  std::function<fs::path(const Library&)> path;
  // Picks which refusal is expected: the file one or the folder one.
  bool is_file;
  // False for a path that a fault would turn into a real folder of the machine: such a path
  // is only looked at, never handed to a deleting command.
  bool safe_to_delete_for_real = true;

  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }
};

// Refusal for a path that is not an audio file directly in a job folder.
constexpr const char* kNoLibraryFile =
    "Không xóa được file: file không phải file audio trong thư mục lưu trữ audio";
// Refusal for a folder that is not a direct child of the output folder.
constexpr const char* kNoJobFolder =
    "Không xóa được thư mục: thư mục không nằm ngay trong thư mục lưu trữ audio";

class DeleteOutsideTheLibrary : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(DeleteOutsideTheLibrary, IsRefusedAndDeletesNothing) {
  testing::TestApp app;
  const Library library(app.home().root());
  save_output_folder(app, library.out);
  const fs::path path = GetParam().path(library);
  const char* refusal = GetParam().is_file ? kNoLibraryFile : kNoJobFolder;

  // library_item_at is checked first because it only resolves and never deletes, so even unsafe
  // paths can be tried.
  auto item = library_item_at(path, library.out);
  ASSERT_FALSE(item) << path;
  EXPECT_EQ(item.error(), refusal);

  // Cases that must never reach a deleting command end after the check.
  if (!GetParam().safe_to_delete_for_real) return;
  const auto before = testing::tree_of(library.home);
  auto reply = app.invoke("delete_audio_file", {{"filePath", path.string()}});
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), refusal);
  EXPECT_EQ(testing::tree_of(library.home), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteOutsideTheLibrary,
    ::testing::Values(
        RefusedCase{"the output folder itself", [](const Library& l) { return l.out; }, false},
        RefusedCase{"its parent", [](const Library& l) { return l.out.parent_path(); }, false},
        RefusedCase{"its parent by dots", [](const Library& l) { return l.out / "job/../.."; },
                    false},
        RefusedCase{"the root", [](const Library&) { return fs::path("/"); }, false, false},
        RefusedCase{"dot dot", [](const Library&) { return fs::path(".."); }, false, false},
        RefusedCase{"a file beside the output folder",
                    [](const Library& l) { return l.home / "lib/beside.wav"; }, true},
        RefusedCase{"a link in a job folder that points out",
                    [](const Library& l) { return l.out / "job/out_link.wav"; }, true},
        RefusedCase{"a job folder through a link that points out",
                    [](const Library& l) { return l.out / "alias"; }, false},
        RefusedCase{"a file in a job folder through a link that points out",
                    [](const Library& l) { return l.out / "alias/c.wav"; }, true},
        RefusedCase{"a job folder through a link from outside",
                    [](const Library& l) { return l.home / "via/job"; }, false},
        RefusedCase{"a job's bookkeeping",
                    [](const Library& l) { return l.out / "job/config.json"; }, true},
        RefusedCase{"a file that is no audio",
                    [](const Library& l) { return l.out / "job/notes.txt"; }, true},
        RefusedCase{"audio below a job folder",
                    [](const Library& l) { return l.out / "job/sub/d.wav"; }, true},
        RefusedCase{"a folder inside a job folder",
                    [](const Library& l) { return l.out / "job/sub"; }, false}),
    [](const auto& info) {
      std::string name;
      for (char c : std::string(info.param.label)) name += std::isalnum((unsigned char)c) ? c : '_';
      return name;
    });

TEST(LibraryItemAt, TakesWhatTheLibraryListsWithItsLinksResolved) {
  testing::TempHome home;
  const Library library(home.root());
  // Resolved with canonical because library_item_at reports the path with its links resolved.
  const fs::path real_job = fs::canonical(library.out / "job");
  // An output folder reached through a link, as a Documents folder on another disk is.
  const fs::path linked_out = home.root() / "via";

  struct Accepted {
    fs::path path;
    fs::path output_dir;
    fs::path real;
    bool is_file;
  };
  // A trailing slash on the path or on the output folder changes nothing. When the output folder
  // is itself a link, paths through that same link are accepted, and the real path points past the
  // link.
  for (const auto& c : {Accepted{library.out / "job/a.wav", library.out, real_job / "a.wav", true},
                        Accepted{library.out / "job/", library.out, real_job, false},
                        Accepted{linked_out / "job/a.wav", linked_out, real_job / "a.wav", true},
                        Accepted{linked_out / "job", linked_out / "", real_job, false}}) {
    auto item = library_item_at(c.path, c.output_dir);
    ASSERT_TRUE(item) << c.path << ": " << item.error();
    ASSERT_TRUE(item->has_value()) << c.path;
    EXPECT_EQ((*item)->real, c.real) << c.path;
    EXPECT_EQ((*item)->is_file, c.is_file) << c.path;
  }
  // A path where nothing exists succeeds with an empty optional, which is what lets a delete of
  // nothing succeed.
  auto nothing = library_item_at(library.out / "job/gone.wav", library.out);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(nothing->has_value());
}

TEST(LibraryItemAt, RefusesAnOutputFolderCutByANul) {
  testing::TempHome home;
  const Library library(home.root());
  // The three-byte string keeps its NUL, so the folder path carries it and must be refused rather
  // than cut short at the NUL.
  auto item =
      library_item_at(library.out / "job/a.wav", library.out.string() + std::string("\0/x", 3));
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error(),
            "Không xóa được file: thư mục lưu trữ audio trong cài đặt: đường dẫn chứa ký tự NUL");
}

}  // namespace
}  // namespace sorelvian
