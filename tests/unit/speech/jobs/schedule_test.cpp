/*
 * Tests create_schedule_folder, which picks the next free "<date>_Audio_<n>" folder inside an
 * output folder and writes text_input.txt and config.json into it. The parameterized cases fix
 * which existing entries count toward the number. The single tests check what gets stored, the
 * defaults, path handling and the exact error messages. The last two run calls at the same time,
 * first as threads calling the function and then as two in-flight app commands. Each test builds
 * its own JobTree, so no state carries over between tests.
 */
#include "speech/jobs/schedule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "job_tree.h"
#include "speech/jobs/job_files.h"
#include "test_app.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using testing::JobTree;
using testing::read_file;

constexpr const char* kDate = "2025-03-08";

// Only the output folder, date and text are set here; every other setting keeps its ScheduleArgs
// default, which the test without optional settings shows ends up as format "wav" and rate 1.0.
ScheduleArgs schedule_in(const fs::path& output_dir, std::string text = "Xin chào") {
  ScheduleArgs args;
  args.output_dir = output_dir.string();
  args.date_str = kDate;
  args.text = std::move(text);
  return args;
}

// Folds a Result into one string so an EXPECT_EQ against an error message also fails readably on
// success, for example "<succeeded: /…/2025-03-08_Audio_1>".
std::string failure_of(const Result<std::string>& result) {
  return result.ok() ? "<succeeded: " + result.value() + ">" : result.error();
}

// --- the numbering rule ---

struct NumberCase {
  // Used both for printing and, through the generator at the end of the instantiation, as the test
  // name.
  const char* label;
  // What the output folder holds: "d:" a folder, "f:" a file, "l:" a link to the folder "real".
  std::vector<std::string> present;
  // Folder name relative to the tree root, turned into a full path before comparing.
  const char* expected;

  // Makes gtest print only the label in failure output instead of the struct's bytes.
  friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.label; }
};

class ScheduleNumbering : public ::testing::TestWithParam<NumberCase> {};

// Each entry is split by its first character, and substr(2) drops the "d:" style prefix. The
// folder "real" is always made so links have a target, and it never matches the date pattern.
TEST_P(ScheduleNumbering, TakesTheLargestCountedNumberPlusOne) {
  JobTree tree;
  tree.folder("real");
  for (const auto& item : GetParam().present) {
    std::string name = item.substr(2);
    if (item[0] == 'd') tree.folder(name);
    if (item[0] == 'f') tree.file(name, "x");
    if (item[0] == 'l') fs::create_directory_symlink(tree.path("real"), tree.path(name));
  }
  auto folder = create_schedule_folder(schedule_in(tree.root()));
  ASSERT_TRUE(folder.ok()) << folder.error();
  // Compared as a full path string, so the function must return the tree path joined with the
  // expected name.
  EXPECT_EQ(*folder, tree.path(GetParam().expected).string());
}

// Read from the expected results: "_12" counts, but "_12a", "_++5" (which would give 6), "_ 9",
// "_9 ", a non-ASCII digit and 4294967296 do not. "_+2" counts as 2 because nothing else in its
// case can give 2. Files and other dates don't count, and name matching is case-sensitive.
// 4294967294 gives 4294967295, the largest number accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleNumbering,
    ::testing::Values(
        NumberCase{"empty folder", {}, "2025-03-08_Audio_1"},
        NumberCase{"next after the largest",
                   {"d:2025-03-08_Audio_1", "d:2025-03-08_Audio_4"},
                   "2025-03-08_Audio_5"},
        NumberCase{"signs zeros and bad rests",
                   {"d:2025-03-08_Audio_+7", "d:2025-03-08_Audio_007", "d:2025-03-08_Audio_12",
                    "d:2025-03-08_Audio_12a", "d:2025-03-08_Audio_-3",
                    "d:2025-03-08_Audio_4294967296", "d:2025-03-08_Audio_"},
                   "2025-03-08_Audio_13"},
        NumberCase{"signs alone and doubled",
                   {"d:2025-03-08_Audio_+", "d:2025-03-08_Audio_-", "d:2025-03-08_Audio_++5",
                    "d:2025-03-08_Audio_-0", "d:2025-03-08_Audio_+2"},
                   "2025-03-08_Audio_3"},
        NumberCase{"spaces and other digits",
                   {"d:2025-03-08_Audio_ 9", "d:2025-03-08_Audio_9 ", "d:2025-03-08_Audio_٩",
                    "d:2025-03-08_Audio_0"},
                   "2025-03-08_Audio_1"},
        NumberCase{"files do not count",
                   {"f:2025-03-08_Audio_20", "d:2025-03-08_Audio_3"},
                   "2025-03-08_Audio_4"},
        NumberCase{"links to folders count", {"l:2025-03-08_Audio_6"}, "2025-03-08_Audio_7"},
        NumberCase{"other dates and letter case",
                   {"d:2025-03-09_Audio_50", "d:2025-03-08_audio_9", "d:2025-03-08_AUDIO_9",
                    "d:x2025-03-08_Audio_9"},
                   "2025-03-08_Audio_1"},
        NumberCase{"the largest number counts",
                   {"d:2025-03-08_Audio_4294967294"},
                   "2025-03-08_Audio_4294967295"}),
    [](const auto& info) {
      // gtest parameter names may hold only letters, digits and underscores, so every other byte
      // becomes '_', for example "empty folder" → "empty_folder". The unsigned char cast keeps
      // isalnum defined for UTF-8 bytes.
      std::string name;
      for (char c : std::string(info.param.label)) name += std::isalnum((unsigned char)c) ? c : '_';
      return name;
    });

// --- what a new job folder holds ---

TEST(CreateScheduleFolder, StoresTheTextAndElevenKeysOfSettings) {
  JobTree tree;
  ScheduleArgs args = schedule_in(tree.root(), " Dòng một\r\nDòng hai\n");
  args.file_name = "Bai_1.WAV";
  args.output_format = "Wav";
  args.speaker = "voice_2";
  args.rate = 1.5;
  args.pitch = -1.0;
  args.emotion = 60;
  args.emphasis = -4;
  args.pause = 40;
  auto folder = create_schedule_folder(args);
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(*folder, tree.path("2025-03-08_Audio_1").string());
  // Exactly these two files, so nothing else is written into a new job folder.
  EXPECT_THAT(tree.names_in("2025-03-08_Audio_1"), ElementsAre("config.json", "text_input.txt"));
  // The text is stored byte for byte: the leading space, the CRLF and the trailing newline all
  // survive.
  EXPECT_EQ(read_file(tree.path("2025-03-08_Audio_1/text_input.txt")), " Dòng một\r\nDòng hai\n");
  // Keys come out sorted with a two-space indent. The extension of file_name is lowercased
  // ("Bai_1.WAV" → "Bai_1.wav") while format stays "Wav". pitch keeps its ".0", and process,
  // status and status_log get fixed starting values.
  EXPECT_EQ(read_file(tree.path("2025-03-08_Audio_1/config.json")),
            "{\n"
            "  \"emotion\": 60,\n"
            "  \"emphasis\": -4,\n"
            "  \"file_name\": \"Bai_1.wav\",\n"
            "  \"format\": \"Wav\",\n"
            "  \"pause\": 40,\n"
            "  \"pitch\": -1.0,\n"
            "  \"process\": 0,\n"
            "  \"rate\": 1.5,\n"
            "  \"speaker\": \"voice_2\",\n"
            "  \"status\": \"planning\",\n"
            "  \"status_log\": \"\"\n"
            "}");
}

TEST(CreateScheduleFolder, WithoutOptionalSettingsNamesTheFileAfterTheFolder) {
  JobTree tree;
  tree.folder("2025-03-08_Audio_4");
  ScheduleArgs args = schedule_in(tree.root(), "");
  // A name of only spaces counts as no name, so the file is named after the chosen folder: Audio_4
  // exists, giving "2025-03-08_Audio_5.wav".
  args.file_name = "  ";
  auto folder = create_schedule_folder(args);
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(read_file(tree.path("2025-03-08_Audio_5/text_input.txt")), "");
  auto config = json::parse(read_file(tree.path("2025-03-08_Audio_5/config.json")));
  EXPECT_EQ(config["file_name"], "2025-03-08_Audio_5.wav");
  EXPECT_EQ(config["format"], "wav");
  EXPECT_EQ(config["speaker"], "Sorelvian_comnon_voice_01");
  EXPECT_EQ(config["rate"], 1.0);
}

TEST(CreateScheduleFolder, AJobRunLaterDropsThePause) {
  JobTree tree;
  ScheduleArgs args = schedule_in(tree.root());
  args.pause = 40;
  auto folder = create_schedule_folder(args);
  ASSERT_TRUE(folder.ok()) << folder.error();
  // Proves pause was written, so its absence below comes from the rewrite and not from creation.
  ASSERT_THAT(read_file(tree.path("2025-03-08_Audio_1/config.json")),
              ::testing::HasSubstr("\"pause\": 40"));
  (void)write_job_config(*folder, "generating", "Đang kết nối server...", 0, {});
  // write_job_config rewrites config.json without a pause key.
  EXPECT_FALSE(
      json::parse(read_file(tree.path("2025-03-08_Audio_1/config.json"))).contains("pause"));
}

TEST(CreateScheduleFolder, CreatesAMissingOutputFolderWithItsParents) {
  JobTree tree;
  // None of a, b or c exist yet; all three are created before numbering starts at 1.
  auto folder = create_schedule_folder(schedule_in(tree.path("a/b/c")));
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(*folder, tree.path("a/b/c/2025-03-08_Audio_1").string());
  EXPECT_TRUE(fs::is_regular_file(tree.path("a/b/c/2025-03-08_Audio_1/config.json")));
}

TEST(CreateScheduleFolder, AnOutputFolderWithATrailingSeparatorGetsNoSecondOne) {
  JobTree tree;
  auto folder = create_schedule_folder(schedule_in(tree.root().string() + "/"));
  ASSERT_TRUE(folder.ok()) << folder.error();
  // Compared as a string, so a doubled separator in the result would fail here.
  EXPECT_EQ(*folder, tree.root().string() + "/2025-03-08_Audio_1");
}

// --- failures ---

TEST(CreateScheduleFolder, AFileCarryingTheNextNumberFailsTheCreation) {
  JobTree tree;
  // The folder Audio_8 makes 9 the next number, and the file named Audio_9 is not counted.
  // Creating the folder therefore collides with it, and the system message follows the fixed
  // prefix.
  tree.folder("2025-03-08_Audio_8").file("2025-03-08_Audio_9", "x");
  EXPECT_EQ(failure_of(create_schedule_folder(schedule_in(tree.root()))),
            "Không thể tạo thư mục lên lịch: File exists");
}

TEST(CreateScheduleFolder, AnOutputFolderThatIsAFileFailsTheCreation) {
  JobTree tree;
  tree.file("not-a-folder", "x");
  EXPECT_EQ(failure_of(create_schedule_folder(schedule_in(tree.path("not-a-folder")))),
            "Không thể tạo thư mục lên lịch: Not a directory");
}

TEST(CreateScheduleFolder, AnOutputFolderThatCannotBeMadeFails) {
  JobTree tree;
  tree.file("not-a-folder", "x");
  // This prefix differs from the job-folder prefix, telling a failure making the output folder
  // apart from one making the job folder.
  EXPECT_EQ(failure_of(create_schedule_folder(schedule_in(tree.path("not-a-folder/inner")))),
            "Không thể tạo thư mục gốc: Not a directory");
}

TEST(CreateScheduleFolder, TheLastNumberTakenFailsInsteadOfWrapping) {
  JobTree tree;
  tree.folder("2025-03-08_Audio_4294967295");
  EXPECT_EQ(failure_of(create_schedule_folder(schedule_in(tree.root()))),
            "Không thể tạo thư mục lên lịch: đã dùng hết số thứ tự thư mục cho ngày 2025-03-08");
  // Nothing new was created when numbers ran out.
  EXPECT_THAT(tree.names_in(), ElementsAre("2025-03-08_Audio_4294967295"));
}

TEST(CreateScheduleFolder, ATextThatCannotBeStoredFailsAndLeavesTheFolder) {
  // An output folder so deep that the job folder still fits the path limit but the files
  // written into it do not.
  JobTree tree;
  std::string deep = tree.root().string();
  // "/2025-03-08_Audio_1" is 19 characters, so the output folder must be exactly 4041 characters
  // long.
  const std::size_t job_name = std::string("/2025-03-08_Audio_1").size();
  const std::size_t target = 4060 - job_name;
  while (target - deep.size() > 250) deep += "/" + std::string(200, 'd');
  // The loop adds 201-character pieces while more than 250 remain, so each folder name stays under
  // the common 255-byte name limit, and this last piece fills the exact remainder.
  deep += "/" + std::string(target - deep.size() - 1, 'e');
  fs::create_directories(deep);
  ASSERT_EQ(deep.size() + job_name, 4060u);
  EXPECT_EQ(failure_of(create_schedule_folder(schedule_in(deep))),
            "Không thể ghi file text_input.txt: File name too long");
  // The job folder stays behind, holding neither file.
  EXPECT_TRUE(fs::is_empty(deep + "/2025-03-08_Audio_1"));
}

// --- calls at the same time ---

TEST(CreateScheduleFolder, CallsAtTheSameTimeEachGetTheirOwnFolder) {
  JobTree tree;
  constexpr int kCalls = 8;
  constexpr int kRounds = 10;
  for (int round = 0; round < kRounds; ++round) {
    // A fresh barrier for each round releases all eight threads together once the last one
    // arrives, so their calls overlap.
    std::barrier start(kCalls);
    // Pre-filled with a failure so a thread that never stored its result shows "not run". Each
    // thread writes only its own index, so the vector needs no lock.
    std::vector<Result<std::string>> results(kCalls, fail("not run"));
    std::vector<std::thread> calls;
    for (int i = 0; i < kCalls; ++i) {
      calls.emplace_back([&, i] {
        start.arrive_and_wait();
        results[i] = create_schedule_folder(
            schedule_in(tree.root(), "văn bản " + std::to_string(round * kCalls + i)));
      });
    }
    for (auto& call : calls) call.join();
    for (int i = 0; i < kCalls; ++i) {
      ASSERT_TRUE(results[i].ok()) << results[i].error();
      // Each text carries a unique index, so a folder shared by two calls would show another
      // call's text.
      EXPECT_EQ(read_file(fs::path(*results[i]) / "text_input.txt"),
                "văn bản " + std::to_string(round * kCalls + i));
    }
  }
  // Every number from 1 on, each once.
  auto names = tree.names_in();
  // Folders pile up across rounds, so numbering continues from 1 to 80. With exactly 80 names,
  // finding each number at least once means each appears once.
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kCalls * kRounds));
  for (int n = 1; n <= kCalls * kRounds; ++n) {
    EXPECT_TRUE(std::count(names.begin(), names.end(), "2025-03-08_Audio_" + std::to_string(n)))
        << n;
  }
}

TEST(CreateScheduleFolderCommand, TwoCallsInFlightGiveConsecutiveFolders) {
  testing::TestApp app;
  const fs::path output = app.home().root() / "Audio";
  testing::save_output_folder(app, output);
  auto args = [&](const char* text) {
    return json{{"outputDir", output.string()},
                {"dateStr", kDate},
                {"text", text},
                {"fileName", nullptr},
                {"outputFormat", "mp3"},
                {"speaker", "voice_1"},
                {"rate", 1.0},
                {"pitch", 0.0},
                {"emotion", 50},
                {"emphasis", 0},
                {"pause", 10}};
  };
  // Both commands are started before either result is awaited, so they are in flight together.
  auto first = app.invoke_async("create_schedule_folder", args("một"));
  auto second = app.invoke_async("create_schedule_folder", args("hai"));
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  std::vector<std::string> folders = {a->get<std::string>(), b->get<std::string>()};
  // Which call gets 1 and which gets 2 is not fixed, so the paths are sorted before comparing;
  // each text is still read from its own call's folder.
  std::sort(folders.begin(), folders.end());
  EXPECT_THAT(folders, ElementsAre((output / "2025-03-08_Audio_1").string(),
                                   (output / "2025-03-08_Audio_2").string()));
  std::vector<std::string> texts = {read_file(fs::path(a->get<std::string>()) / "text_input.txt"),
                                    read_file(fs::path(b->get<std::string>()) / "text_input.txt")};
  EXPECT_THAT(texts, ElementsAre("một", "hai"));
}

}  // namespace
}  // namespace sorelvian
