/*
 * Tests the helpers that name, write and read a job folder's files. Covered are the rule for the
 * audio file name, the exact JSON layout, writing config.json from defaults or settings,
 * metadata.json and text_input.txt, recognising the helpers' temporary names, and the config.json
 * readers that take only well-formed, typed values. Each test builds a scratch tree with JobTree,
 * calls a writer, and then either compares the exact bytes with read_file or reads the values back
 * through read_job_state, read_job_overrides or read_job_metadata. The last test chains the writer
 * and both readers, so a change to either side has to keep them agreeing.
 */
#include "speech/jobs/job_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hostile_files.h"
#include "job_tree.h"
#include "support/json_reading.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::JobTree;
using testing::read_file;

// Turns a nullable C string into an optional, so that a table row can write nullptr for "not set".
// The literal "" stays a present, empty value.
std::optional<std::string> text(const char* value) {
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// --- the job file name rule ---

struct NameCase {
  const char* label;
  const char* file_name;  // null: not set
  const char* format;     // null: not set
  // The job folder. In these rows its last usable component supplies the base name whenever the
  // file name is unset or blank.
  const char* folder;
  const char* expected;

  // Makes gtest print the label on a failure instead of dumping the struct's raw bytes.
  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }
};

class JobFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(JobFileName, FollowsTheRule) {
  const auto& c = GetParam();
  // The speaker is left unset because it only matters when the folder gives no usable name, which
  // is tested separately below.
  EXPECT_EQ(job_file_name(text(c.file_name), text(c.format), c.folder, std::nullopt), c.expected);
}

// A matching extension is cut case-insensitively, at most once, and then the lower-cased format is
// appended. For example, "Bai_1.WAV" with "Wav" gives format "wav", cuts ".WAV" and yields
// "Bai_1.wav". "x.mp3.mp3" loses one ".mp3" and gains it back. A blank name falls back to the
// folder, while " a " is kept with its spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobFileName,
    ::testing::Values(
        NameCase{"none set", nullptr, nullptr, "/out/2025-03-08_Audio_5", "2025-03-08_Audio_5.wav"},
        NameCase{"extension in another case", "Bai_1.WAV", "Wav", "/out/j", "Bai_1.wav"},
        NameCase{"other extension kept", "Bai.mp3", "wav", "/out/j", "Bai.mp3.wav"},
        NameCase{"only the extension", ".wav", "wav", "/out/j", ".wav"},
        NameCase{"cut once", "x.mp3.mp3", "mp3", "/out/j", "x.mp3.mp3"},
        NameCase{"Vietnamese", "Bài 1.MP3", "mp3", "/out/j", "Bài 1.mp3"},
        NameCase{"blank name", "   ", nullptr, "/out/Job_7", "Job_7.wav"},
        NameCase{"spaces kept", " a ", nullptr, "/out/j", " a .wav"},
        NameCase{"empty name", "", "flac", "/out/Job_7", "Job_7.flac"},
        NameCase{"format lower-cased", nullptr, "MP3", "/out/Job_7", "Job_7.mp3"},
        NameCase{"empty format", "a", "", "/out/j", "a."},
        NameCase{"non-ASCII format", "Bài.ÂM", "âm", "/out/j", "Bài.âm"},
        NameCase{"final sigma", "x", "ΣΑΣ", "/out/j", "x.σας"},
        // Lower-casing "İ" gives two characters; the base's own "İ" is what is cut.
        NameCase{"lower case grows", "a.İ", "İ", "/out/j", "a.i\xCC\x87"},
        NameCase{"trailing separator", nullptr, nullptr, "/out/Job_7/", "Job_7.wav"},
        NameCase{"trailing dot", nullptr, nullptr, "/out/Job_7/.", "Job_7.wav"}),
    [](const auto& info) {
      // Gtest parameter names may hold only letters, digits and '_', so every other byte becomes
      // '_'. The cast keeps isalnum away from negative char values.
      std::string name;
      for (char c : std::string(info.param.label)) name += std::isalnum((unsigned char)c) ? c : '_';
      return name;
    });

// The folders "/", "/out/.." and "/out/\xFF" give no usable last component. The name then becomes
// "Audio_" + speaker + "_" + seconds + ".wav", where an unset speaker stands as "Sorelvian" and an
// empty one leaves "Audio__".
TEST(JobFileName, WithoutAUsableFolderNameUsesSpeakerAndTime) {
  // Wall-clock seconds taken before any call, as the lower bound for the stamp in each name.
  auto before = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  const std::pair<std::optional<std::string>, std::string> speakers[] = {
      {std::nullopt, "Audio_Sorelvian_"}, {"", "Audio__"}, {"voice_2", "Audio_voice_2_"}};
  for (const fs::path& folder : {fs::path("/"), fs::path("/out/.."), fs::path("/out/\xFF")}) {
    for (const auto& [speaker, prefix] : speakers) {
      auto name = job_file_name(std::nullopt, std::nullopt, folder, speaker);
      ASSERT_THAT(name, ::testing::StartsWith(prefix)) << folder;
      ASSERT_THAT(name, ::testing::EndsWith(".wav"));
      // Parses the digits between the prefix and ".wav". For "Audio__123.wav" that is substr(7, 14
      // - 7 - 4), which is "123". A non-numeric stamp makes stoll throw, which fails the test.
      auto seconds = std::stoll(name.substr(prefix.size(), name.size() - prefix.size() - 4));
      EXPECT_GE(seconds, before);
      // Allows a minute for a slow run between reading the clock and the last call.
      EXPECT_LE(seconds, before + 60);
    }
  }
}

// --- the layout ---

TEST(JobFileText, SortsKeysByBytesAndWritesEachValueInItsForm) {
  // Keys are sorted by raw bytes, so "B" (0x42) comes before "_" (0x5F), then the lower-case keys,
  // and "é" comes last because its UTF-8 lead byte is 0xC3. Doubles keep a ".0" or use exponent
  // form, integers stay plain, and the indent is two spaces with no final newline.
  json object;
  object["z"] = "Đang tạo giọng nói";
  object["B"] = 1.0;
  object["a"] = 0.0;
  object["é"] = -7;
  object["_"] = 0.1;
  object["big"] = 1e21;
  object["esc"] = "q\"b\\n\nt\tc\x01\x1f\b\f\x7f/";
  object["flag"] = true;
  object["none"] = nullptr;
  EXPECT_EQ(job_file_text(object),
            "{\n"
            "  \"B\": 1.0,\n"
            "  \"_\": 0.1,\n"
            "  \"a\": 0.0,\n"
            "  \"big\": 1e21,\n"
            "  \"esc\": \"q\\\"b\\\\n\\nt\\tc\\u0001\\u001f\\b\\f\x7f/\",\n"
            "  \"flag\": true,\n"
            "  \"none\": null,\n"
            "  \"z\": \"Đang tạo giọng nói\",\n"
            "  \"é\": -7\n"
            "}");
}

// --- write_job_config ---

TEST(WriteJobConfig, WithNoSettingsWritesTheDefaults) {
  // With empty settings, all eleven keys get defaults, and the file name is the folder's name plus
  // ".wav".
  JobTree tree;
  tree.folder("2025-03-08_Audio_5");
  (void)write_job_config(tree.path("2025-03-08_Audio_5"), "generating", "Đang kết nối server...", 0,
                         {});
  EXPECT_EQ(read_file(tree.path("2025-03-08_Audio_5/config.json")),
            "{\n"
            "  \"emotion\": 50,\n"
            "  \"emphasis\": 0,\n"
            "  \"file_name\": \"2025-03-08_Audio_5.wav\",\n"
            "  \"format\": \"wav\",\n"
            "  \"pitch\": 0.0,\n"
            "  \"process\": 0,\n"
            "  \"rate\": 1.0,\n"
            "  \"speaker\": \"Sorelvian_comnon_voice_01\",\n"
            "  \"status\": \"generating\",\n"
            "  \"status_log\": \"Đang kết nối server...\"\n"
            "}");
}

// The old file's extra "pause" key disappears, so the file is rewritten whole rather than merged.
// "Bai_1.WAV" goes through the naming rule, and an empty speaker is written as "" instead of the
// default.
TEST(WriteJobConfig, WritesEverySettingAndReplacesAnElevenKeyFile) {
  JobTree tree;
  tree.file("job/config.json", R"({"pause": 40, "status": "planning", "rate": 3.0})");
  JobSettings settings{.file_name = "Bai_1.WAV",
                       .format = "Wav",
                       .speaker = "",
                       .rate = 1.25,
                       .pitch = -2.0,
                       .emotion = -3,
                       .emphasis = 70};
  (void)write_job_config(tree.path("job"), "failed", "Server synthesis error", -5, settings);
  EXPECT_EQ(read_file(tree.path("job/config.json")),
            "{\n"
            "  \"emotion\": -3,\n"
            "  \"emphasis\": 70,\n"
            "  \"file_name\": \"Bai_1.wav\",\n"
            "  \"format\": \"wav\",\n"
            "  \"pitch\": -2.0,\n"
            "  \"process\": -5,\n"
            "  \"rate\": 1.25,\n"
            "  \"speaker\": \"\",\n"
            "  \"status\": \"failed\",\n"
            "  \"status_log\": \"Server synthesis error\"\n"
            "}");
  // Only config.json remains, so no temporary file from the write is left beside it.
  EXPECT_THAT(tree.names_in("job"), ::testing::ElementsAre("config.json"));
}

// The write fails on a missing folder and does not create it on the way.
TEST(WriteJobConfig, OnAMissingFolderWritesNothingAndFails) {
  JobTree tree;
  EXPECT_FALSE(write_job_config(tree.path("gone"), "generating", "", 0, {}));
  EXPECT_FALSE(fs::exists(tree.path("gone")));
}

// Only "." + one of the three job file names + "." + a non-empty part + ".tmp" counts. An empty
// middle part, a missing ".tmp" or another base name does not.
TEST(IsJobTemporaryFile, KnowsOnlyItsOwnNames) {
  const std::pair<const char*, bool> cases[] = {{".config.json.0123456789abcdef.tmp", true},
                                                {".metadata.json.ab.tmp", true},
                                                {".text_input.txt.ab.tmp", true},
                                                {".config.json..tmp", false},
                                                {"config.json", false},
                                                {".config.json.ab", false},
                                                {".other.json.ab.tmp", false},
                                                {"song.wav", false}};
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(is_job_temporary_file(name), expected) << name;
}

// --- metadata.json and text_input.txt ---

TEST(WriteJobMetadata, WritesTheThreeKeysInOrder) {
  JobTree tree;
  tree.folder("job");
  // The text keeps its leading spaces and its newline, which is stored escaped as \n.
  ASSERT_TRUE(write_job_metadata(tree.path("job"), {"mp3", "voice_1", "  Xin chào\n"}).ok());
  EXPECT_EQ(
      read_file(tree.path("job/metadata.json")),
      "{\n  \"format\": \"mp3\",\n  \"speaker\": \"voice_1\",\n  \"text\": \"  Xin chào\\n\"\n}");
  auto values = read_job_metadata(tree.path("job"));
  EXPECT_EQ(values.text, "  Xin chào\n");
  EXPECT_EQ(values.speaker, "voice_1");
}

// CRLF and trailing blank lines survive byte for byte. A Latin-1 byte such as 0xE9 makes the
// reader give nothing, just as a missing file does.
TEST(JobText, IsStoredByteForByteAndReadOnlyAsUtf8) {
  JobTree tree;
  tree.folder("job");
  const std::string body = " Dòng 1\r\nDòng 2\n\n";
  ASSERT_TRUE(write_job_text(tree.path("job"), body).ok());
  EXPECT_EQ(read_file(tree.path("job/text_input.txt")), body);
  EXPECT_EQ(read_job_text(tree.path("job")), body);

  tree.file("bad/text_input.txt", "caf\xE9");
  EXPECT_EQ(read_job_text(tree.path("bad")), std::nullopt);
  EXPECT_EQ(read_job_text(tree.path("missing")), std::nullopt);
}

// --- the readers of config.json ---

struct ReaderCase {
  const char* label;
  std::string config;  // config.json's bytes
  // Every config built with config_with carries "speaker", so a missing speaker shows that the
  // whole file was rejected.
  bool usable;         // whether the file gives any values at all
  std::optional<std::string> status;
  std::optional<std::int32_t> process;

  friend void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.label; }
};

class JobConfigReaders : public ::testing::TestWithParam<ReaderCase> {};

// Both readers run on the same bytes, and the speaker check ties their rejection of a whole file
// together.
TEST_P(JobConfigReaders, TakeOnlyUsableValues) {
  JobTree tree;
  tree.file("job/config.json", GetParam().config);
  auto state = read_job_state(tree.path("job"));
  EXPECT_EQ(state.status, GetParam().status);
  EXPECT_EQ(state.process, GetParam().process);
  // Both readers see the same file the same way: nothing at all, or its usable values.
  EXPECT_EQ(state.speaker.has_value(), GetParam().usable);
  EXPECT_EQ(read_job_overrides(tree.path("job")).speaker.has_value(), GetParam().usable);
}

const char* const kSpeaker = R"("speaker": "v")";

// Puts the speaker member first, so each case only spells out the members under test.
std::string config_with(const std::string& members) {
  return std::string("{") + kSpeaker + ", " + members + "}";
}

// A byte order mark, bad JSON, a comment, a top level that is not an object, invalid UTF-8, a
// number beyond double range, an empty file, nesting that is too deep or a file of 8 MiB or more
// rejects the whole file. Otherwise only top-level keys count and the last duplicate wins. A value
// of the wrong type drops just that key.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobConfigReaders,
    ::testing::Values(
        ReaderCase{"plain", config_with(R"("status": "planning", "process": 40)"), true, "planning",
                   40},
        ReaderCase{"byte order mark", "\xEF\xBB\xBF" + config_with(R"("status": "planning")"),
                   false, std::nullopt, std::nullopt},
        ReaderCase{"not JSON", "{\"status\": \"planning\",", false, std::nullopt, std::nullopt},
        ReaderCase{"trailing comma", config_with(R"("status": "planning",)"), false, std::nullopt,
                   std::nullopt},
        ReaderCase{"comment", "/* c */" + config_with(R"("status": "planning")"), false,
                   std::nullopt, std::nullopt},
        ReaderCase{"not an object", R"(["planning"])", false, std::nullopt, std::nullopt},
        ReaderCase{"not UTF-8", config_with("\"status\": \"pl\xE0nning\""), false, std::nullopt,
                   std::nullopt},
        ReaderCase{"number out of range", config_with(R"("status": "planning", "x": 1e400)"), false,
                   std::nullopt, std::nullopt},
        ReaderCase{"empty file", "", false, std::nullopt, std::nullopt},
        ReaderCase{"nested arrays far too deep",
                   config_with(R"("status": "planning", "x": )" + testing::nested_arrays()), false,
                   std::nullopt, std::nullopt},
        ReaderCase{"nested objects far too deep",
                   config_with(R"("status": "planning", "x": )" + testing::nested_objects()), false,
                   std::nullopt, std::nullopt},
        ReaderCase{"nested as deep as allowed",
                   config_with(R"("status": "planning", "x": )" +
                               testing::nested_arrays(kMaxJsonDepth - 1)),
                   true, "planning", std::nullopt},
        ReaderCase{"larger than any job file",
                   config_with(R"("status": "planning", "x": ")" +
                               std::string(8 * 1024 * 1024, 'x') + "\""),
                   false, std::nullopt, std::nullopt},
        ReaderCase{"last duplicate wins",
                   config_with(R"("status": "planning", "process": 1, "status": "failed",
                                  "process": 2)"),
                   true, "failed", 2},
        ReaderCase{"status of another type", config_with(R"("status": 5, "process": 7)"), true,
                   std::nullopt, 7},
        ReaderCase{"last duplicate of another type",
                   config_with(R"("status": "planning", "process": 1, "status": ["failed"],
                                  "process": null)"),
                   true, std::nullopt, std::nullopt},
        ReaderCase{"keys inside a nested object",
                   config_with(R"("x": {"status": "planning", "process": 3})"), true, std::nullopt,
                   std::nullopt},
        ReaderCase{"keys after a nested value",
                   config_with(R"("status": {"a": [1, {"process": 2}]}, "process": 4)"), true,
                   std::nullopt, 4},
        ReaderCase{"fraction is no integer", config_with(R"("status": "s", "process": 50.0)"), true,
                   "s", std::nullopt},
        ReaderCase{"exponent is no integer", config_with(R"("status": "s", "process": 1e2)"), true,
                   "s", std::nullopt},
        ReaderCase{"negative", config_with(R"("status": "s", "process": -1)"), true, "s", -1},
        ReaderCase{"low 32 bits", config_with(R"("status": "s", "process": 4294967336)"), true, "s",
                   40},
        ReaderCase{"64-bit limit", config_with(R"("status": "s", "process": 9223372036854775807)"),
                   true, "s", -1},
        ReaderCase{"beyond 64 bits",
                   config_with(R"("status": "s", "process": 9223372036854775808)"), true, "s",
                   std::nullopt},
        ReaderCase{"string process", config_with(R"("status": "s", "process": "40")"), true, "s",
                   std::nullopt}),
    [](const auto& info) {
      // Same naming rule for the generated test names as in the table above.
      std::string name;
      for (char c : std::string(info.param.label)) name += std::isalnum((unsigned char)c) ? c : '_';
      return name;
    });

// Each of the three file names is a FIFO in one folder and a link to /dev/zero in the other. Every
// reader must come back with nothing, rather than reading until the device's zeros run out.
TEST(JobFileReaders, AFifoOrALinkToADeviceGivesNothing) {
  JobTree tree;
  tree.folder("fifo").folder("zero");
  for (const char* name : {"config.json", "metadata.json", "text_input.txt"}) {
    const fs::path fifo = tree.path("fifo") / name;
    testing::make_fifo(fifo);
    testing::link_to_dev_zero(tree.path("zero") / name);
  }
  for (const char* folder : {"fifo", "zero"}) {
    const fs::path job = tree.path(folder);
    auto state = testing::without_waiting_for_a_writer(job / "config.json",
                                                       [&] { return read_job_state(job); });
    EXPECT_FALSE(state.status || state.speaker) << folder;
    auto metadata = testing::without_waiting_for_a_writer(job / "metadata.json",
                                                          [&] { return read_job_metadata(job); });
    EXPECT_FALSE(metadata.text || metadata.speaker) << folder;
    auto text = testing::without_waiting_for_a_writer(job / "text_input.txt",
                                                      [&] { return read_job_text(job); });
    EXPECT_EQ(text, std::nullopt) << folder;
  }
}

// With config.json absent, every field of both readers stays unset.
TEST(JobConfigReaders, AMissingFileGivesNothing) {
  JobTree tree;
  tree.folder("job");
  auto state = read_job_state(tree.path("job"));
  EXPECT_FALSE(state.status || state.status_log || state.file_name || state.speaker ||
               state.process);
  auto overrides = read_job_overrides(tree.path("job"));
  EXPECT_FALSE(overrides.speaker || overrides.rate || overrides.emotion);
}

// An integer 1 is taken as the rate 1.0, but 50.5 is not taken as an emotion. 4294967297 is 2^32 +
// 1, so emphasis keeps the low bits and gets 1. Format keeps its stored case, and an empty
// file_name stays present.
TEST(ReadJobOverrides, TakesEachKeyByItsOwnTypeRule) {
  JobTree tree;
  tree.file("job/config.json",
            R"({"rate": 1, "pitch": -0.5, "emotion": 50.5, "emphasis": 4294967297,
      "speaker": 12, "format": "MP3", "file_name": "", "status": "planning", "pause": 40})");
  auto overrides = read_job_overrides(tree.path("job"));
  EXPECT_EQ(overrides.rate, 1.0);
  EXPECT_EQ(overrides.pitch, -0.5);
  EXPECT_EQ(overrides.emotion, std::nullopt);
  EXPECT_EQ(overrides.emphasis, 1);
  EXPECT_EQ(overrides.speaker, std::nullopt);
  EXPECT_EQ(overrides.format, "MP3");
  EXPECT_EQ(overrides.file_name, "");
}

// config.json may have been written by anything: a stored name or format that would place the
// audio outside the job folder is not taken, as a value of another type is not.
TEST(ReadJobOverrides, ANameOrFormatThatWouldLeaveTheFolderCountsAsAbsent) {
  struct Case {
    const char* stored;  // the two members as JSON
    std::optional<std::string> file_name;
    std::optional<std::string> format;
  };
  const Case cases[] = {
      {R"("file_name": "Bài 1.mp3", "format": "MP3")", "Bài 1.mp3", "MP3"},
      {R"("file_name": "../../x.wav", "format": "wav/../x")", std::nullopt, std::nullopt},
      {R"("file_name": "/etc/x", "format": "aac")", std::nullopt, std::nullopt},
      {R"("file_name": "..\\x", "format": "")", std::nullopt, std::nullopt},
      {R"("file_name": "..", "format": "ogg")", std::nullopt, "ogg"},
      {R"("file_name": "a\u0000/../x", "format": "wav\u0000")", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh tree for each case, so no case reads another's file.
    JobTree tree;
    tree.file("job/config.json", std::string("{") + c.stored + "}");
    auto overrides = read_job_overrides(tree.path("job"));
    EXPECT_EQ(overrides.file_name, c.file_name) << c.stored;
    EXPECT_EQ(overrides.format, c.format) << c.stored;
  }
}

TEST(ReadJobState, TakesTheLibraryKeys) {
  JobTree tree;
  tree.file("job/config.json", R"({"status": "generating", "status_log": "Đang tạo",
      "file_name": "a.wav", "speaker": "v2", "process": 40})");
  auto state = read_job_state(tree.path("job"));
  EXPECT_EQ(state.status, "generating");
  EXPECT_EQ(state.status_log, "Đang tạo");
  EXPECT_EQ(state.file_name, "a.wav");
  EXPECT_EQ(state.speaker, "v2");
  EXPECT_EQ(state.process, 40);
}

// Round trip at the extremes: a name with quotes gets ".ogg" appended, 0.1 and 1e-7 come back
// exactly, INT32_MIN and INT32_MAX survive, and a status log ending in a newline is kept.
TEST(JobFiles, WhatTheWriterWritesTheReadersReadBack) {
  JobTree tree;
  tree.folder("job");
  JobSettings settings{.file_name = "Bài \"1\"",
                       .format = "ogg",
                       .speaker = "v",
                       .rate = 0.1,
                       .pitch = 1e-7,
                       .emotion = -2147483647 - 1,
                       .emphasis = 2147483647};
  (void)write_job_config(tree.path("job"), "generating", "50%\n", 2147483647, settings);
  auto overrides = read_job_overrides(tree.path("job"));
  EXPECT_EQ(overrides.file_name, "Bài \"1\".ogg");
  EXPECT_EQ(overrides.rate, 0.1);
  EXPECT_EQ(overrides.pitch, 1e-7);
  EXPECT_EQ(overrides.emotion, settings.emotion);
  EXPECT_EQ(overrides.emphasis, settings.emphasis);
  auto state = read_job_state(tree.path("job"));
  EXPECT_EQ(state.status_log, "50%\n");
  EXPECT_EQ(state.process, 2147483647);
}

}  // namespace
}  // namespace sorelvian
