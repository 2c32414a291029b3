// The command table through the page's own road: the headless shell routes each call.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "test_app.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TestApp;

// Turns a reply into one string for EXPECT_EQ: the error on failure, or a marker holding the
// returned JSON. A call that should fail but succeeds then shows what it returned.
std::string failure_of(const CommandReply& reply) {
  return reply.ok() ? "<succeeded: " + reply.value().dump() + ">" : reply.error();
}

// A full argument set whose types create_schedule_folder accepts; cases drop or replace one key to
// test just that key.
json schedule_args() {
  return {{"outputDir", "/nowhere"},
          {"dateStr", "2026-01-01"},
          {"text", "xin chào"},
          {"rate", 1.0},
          {"pitch", 0.0},
          {"emotion", 0},
          {"emphasis", 0},
          {"pause", 0}};
}

// Takes args by value and returns the changed copy, so a shared base such as schedule_args() is
// never altered.
json without(json args, const std::string& key) {
  args.erase(key);
  return args;
}

// Copy-and-set that can be nested to change two keys, as the leap-day case does.
json with(json args, const std::string& key, json value) {
  args[key] = std::move(value);
  return args;
}

struct NameCase {
  std::string name;
};

class UnknownCommandName : public ::testing::TestWithParam<NameCase> {};

// Names are matched exactly: other case, a leading or trailing space, a prefix, the empty name and
// a plugin-style name all fail. The message repeats the name as it was sent.
TEST_P(UnknownCommandName, FailsWithTheNameRepeatedAsSent) {
  TestApp app;
  auto reply = app.invoke(GetParam().name);
  EXPECT_EQ(failure_of(reply), "Command " + GetParam().name + " not found");
}

INSTANTIATE_TEST_SUITE_P(Names, UnknownCommandName,
                         ::testing::Values(NameCase{"TTS_HEALTH"}, NameCase{"tts_health "},
                                           NameCase{" tts_health"}, NameCase{"tts_heal"},
                                           NameCase{"Tts_health"}, NameCase{""},
                                           NameCase{"plugin:window|hide"}));

TEST(CommandTable, KnowsExactlyTheTwentyOneCommands) {
  // Each listed name must be known, while "run" stands for a name outside the table.
  const char* names[] = {"load_settings",
                         "save_settings",
                         "get_sorelvian_documents_dir",
                         "get_downloads_dir",
                         "open_url",
                         "show_in_folder",
                         "get_hw_stats",
                         "get_hardware_list",
                         "start_tts_server",
                         "tts_shutdown",
                         "tts_health",
                         "tts_list_voices",
                         "tts_synthesize",
                         "tts_normalize",
                         "create_schedule_folder",
                         "scan_audio_files",
                         "delete_audio_file",
                         "download_dependency",
                         "check_local_dependencies",
                         "check_voice_model_installed",
                         "import_voice_model"};
  for (const char* name : names) EXPECT_TRUE(is_command_name(name)) << name;
  EXPECT_FALSE(is_command_name("run"));
}

// One call with its arguments; label also becomes the generated test name.
struct ArgCase {
  std::string label;
  std::string command;
  json args;
  // Empty: the arguments are accepted (whatever the body then answers).
  std::string failure;
};

void PrintTo(const ArgCase& c, std::ostream* out) {
  *out << c.label;
}

class ArgumentTaking : public ::testing::TestWithParam<ArgCase> {};

// An accepted call may still fail in its body; it must not fail with an argument text.
TEST_P(ArgumentTaking, ReportsOnlyTheFirstFailingArgument) {
  TestApp app;
  const auto& c = GetParam();
  // An accepted call may succeed or fail in its body. Either outcome passes as long as the failure
  // is not one of the two argument texts.
  auto reply = app.invoke(c.command, c.args);
  if (c.failure.empty()) {
    if (!reply.ok()) {
      // The two argument-failure forms: the English type text, and the Vietnamese rule refusal
      // that refusal() builds.
      EXPECT_THAT(reply.error(), ::testing::Not(::testing::AnyOf(StartsWith("invalid args"),
                                                                 StartsWith("Tham số"))))
          << c.label;
    }
  } else {
    EXPECT_EQ(failure_of(reply), c.failure) << c.label;
  }
}

// Shared prefixes; every argument failure names both the key and the command.
const std::string kNormalizeEmotion = "invalid args `emotion` for command `tts_normalize`: ";
const std::string kSynthesizeRate = "invalid args `rate` for command `tts_synthesize`: ";

// emotion is a u32 for tts_normalize but an i32 for tts_synthesize, so -1 splits them. A null rate
// counts as absent and an integer is a valid f64, but no float passes as an i32, not even 2.0, and
// 1e2 is read as the float 100.0. Ranges are exact: 2147483648 is one past the largest i32, and
// 4294967295, the largest u32, is accepted. Only the first fault in the command's key order is
// reported, so download_dependency names the missing url, not the bad targetName.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentTaking,
    ::testing::Values(
        ArgCase{"negative emotion is not a u32",
                "tts_normalize",
                {{"text", "a"}, {"emotion", -1}},
                kNormalizeEmotion + "invalid value: integer `-1`, expected u32"},
        ArgCase{
            "negative emotion is an i32", "tts_synthesize", {{"text", "a"}, {"emotion", -1}}, ""},
        ArgCase{"pause is required for a schedule", "create_schedule_folder",
                without(schedule_args(), "pause"),
                "invalid args `pause` for command `create_schedule_folder`: command "
                "create_schedule_folder missing required key pause"},
        ArgCase{"null rate counts as not given",
                "tts_synthesize",
                {{"text", "a"}, {"rate", nullptr}},
                ""},
        ArgCase{"a string is no rate",
                "tts_synthesize",
                {{"text", "a"}, {"rate", "1.0"}},
                kSynthesizeRate + "invalid type: string \"1.0\", expected f64"},
        ArgCase{"an integer is a rate", "tts_synthesize", {{"text", "a"}, {"rate", 2}}, ""},
        ArgCase{"only the first missing key", "tts_synthesize", json::object(),
                "invalid args `text` for command `tts_synthesize`: command tts_synthesize "
                "missing required key text"},
        ArgCase{"null for required text",
                "tts_synthesize",
                {{"text", nullptr}},
                "invalid args `text` for command `tts_synthesize`: invalid type: null, expected "
                "a string"},
        ArgCase{"unknown keys are ignored",
                "tts_normalize",
                {{"text", "a"}, {"voice", 3}, {"x", {1}}},
                ""},
        ArgCase{"2.0 is no i32", "create_schedule_folder", with(schedule_args(), "emotion", 2.0),
                "invalid args `emotion` for command `create_schedule_folder`: invalid type: "
                "floating point `2.0`, expected i32"},
        ArgCase{"an exponent is no i32", "create_schedule_folder",
                with(schedule_args(), "pause", json::parse("1e2")),
                "invalid args `pause` for command `create_schedule_folder`: invalid type: "
                "floating point `100.0`, expected i32"},
        ArgCase{"i32 above its range", "create_schedule_folder",
                with(schedule_args(), "emphasis", 2147483648LL),
                "invalid args `emphasis` for command `create_schedule_folder`: invalid value: "
                "integer `2147483648`, expected i32"},
        ArgCase{"largest u32", "tts_normalize", {{"text", "a"}, {"pause", 4294967295LL}}, ""},
        ArgCase{"u32 above its range",
                "tts_normalize",
                {{"text", "a"}, {"pause", 4294967296LL}},
                "invalid args `pause` for command `tts_normalize`: invalid value: integer "
                "`4294967296`, expected u32"},
        ArgCase{"a boolean is no text",
                "scan_audio_files",
                {{"outputDir", true}},
                "invalid args `outputDir` for command `scan_audio_files`: invalid type: boolean "
                "`true`, expected a string"},
        ArgCase{"a map is no bool",
                "tts_synthesize",
                {{"text", "a"}, {"clearCache", json::object()}},
                "invalid args `clearCache` for command `tts_synthesize`: invalid type: map, "
                "expected a boolean"},
        ArgCase{"a quick command takes its argument too",
                "open_url",
                {{"url", json::array()}},
                "invalid args `url` for command `open_url`: invalid type: sequence, expected a "
                "string"},
        ArgCase{"the first failing key in table order",
                "download_dependency",
                {{"targetName", 5}},
                "invalid args `url` for command `download_dependency`: command "
                "download_dependency missing required key url"},
        ArgCase{"a format in capitals and a leap day", "create_schedule_folder",
                with(with(schedule_args(), "outputFormat", "MP3"), "dateStr", "2024-02-29"), ""},
        ArgCase{"a blank file name means the default name",
                "tts_synthesize",
                {{"text", " "}, {"fileName", "   "}, {"outputFormat", "Flac"}},
                ""},
        ArgCase{"a type mismatch comes before a path rule",
                "delete_audio_file",
                {{"filePath", 7}},
                "invalid args `filePath` for command `delete_audio_file`: invalid type: integer "
                "`7`, expected a string"}),
    [](const auto& info) {
      // Turns the label into a gtest name, which may hold only letters, digits and underscores.
      // The cast keeps isalnum defined for bytes above 127.
      std::string name;
      for (char c : info.param.label) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// Arguments that would reach another place on disk than the one meant, each aimed at a
// throwaway folder: refused before the body runs, and the folder is left as it was.
struct HostileCase {
  std::string label;
  std::string command;
  // The arguments, given the throwaway folder (which holds keep.txt and sub/a.wav).
  std::function<json(const std::string& victim)> args;
  // The argument refused, and why.
  std::string key;
  // The reason text alone; refusal() wraps it with the key and the command.
  std::string reason;
};

void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.label;
}

// The Vietnamese refusal form used by path and name rules, distinct from the English type
// failures.
std::string refusal(const std::string& key, const std::string& command, const std::string& reason) {
  return "Tham số `" + key + "` của lệnh `" + command + "` không hợp lệ: " + reason;
}

class HostileArguments : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileArguments, AreRefusedBeforeTheDiskIsTouched) {
  TestApp app;
  // The victim folder lives in the throwaway home, so a refusal that went wrong could only touch
  // test files.
  const fs::path victim = app.home().root() / "victim";
  testing::write_file(victim / "keep.txt", "keep");
  testing::write_file(victim / "sub" / "a.wav", "RIFF");
  // A snapshot of names and sizes, compared after the call to prove nothing was made, changed or
  // deleted.
  const auto before = testing::tree_of(victim);

  auto reply = app.invoke(GetParam().command, GetParam().args(victim.string()));

  // The exact text also proves which argument was checked first.
  EXPECT_EQ(failure_of(reply), refusal(GetParam().key, GetParam().command, GetParam().reason));
  ASSERT_TRUE(fs::exists(victim));
  EXPECT_EQ(testing::tree_of(victim), before);
}

// Reason texts shared by several cases: a path holding NUL, a file name that is not a single name,
// a format outside the five listed, and a date that is not a real YYYY-MM-DD day.
const std::string kNul = "đường dẫn chứa ký tự NUL";
const std::string kNotOneName =
    "tên file chỉ được là một tên, không chứa \"/\" hay \"\\\" và không là \".\" hay \"..\"";
const std::string kNoFormat = "định dạng phải là wav, mp3, m4a, ogg hoặc flac";
const std::string kNoDate = "ngày phải có dạng YYYY-MM-DD và là một ngày có thật";

// Builds the NUL as a one-character std::string, because appending a "\0" literal would stop at
// the NUL and drop rest.
std::string with_nul(const std::string& path, const std::string& rest) {
  return path + std::string(1, '\0') + rest;
}

// A schedule aimed at output_dir with one key replaced.
json schedule_in(const std::string& output_dir, const std::string& key, json value) {
  return with(with(schedule_args(), "outputDir", output_dir), key, std::move(value));
}

// A NUL in a path argument is refused with the NUL reason. The exceptions are dateStr, where a
// date cut by a NUL fails the date rule, and fileName, which has its own NUL text. Dates must be
// real days: 2025-02-29 fails, while 2024-02-29 passes in the argument cases. A file name must be
// one name, so dots, slashes and back-slashes are refused, and "wav/../../x" is not one of the
// five formats.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileArguments,
    ::testing::Values(
        HostileCase{"delete a path cut by a NUL", "delete_audio_file",
                    [](const std::string& v) {
                      return json{{"filePath", with_nul(v, "/a.wav")}};
                    },
                    "filePath", kNul},
        HostileCase{"scan a folder cut by a NUL", "scan_audio_files",
                    [](const std::string& v) {
                      return json{{"outputDir", with_nul(v, "x")}};
                    },
                    "outputDir", kNul},
        HostileCase{"show a file cut by a NUL", "show_in_folder",
                    [](const std::string& v) {
                      return json{{"path", with_nul(v + "/keep.txt", "x")}};
                    },
                    "path", kNul},
        HostileCase{
            "save an output folder cut by a NUL", "save_settings",
            [](const std::string& v) {
              return json{
                  {"settings",
                   {{"autoPlay", true}, {"saveHistory", true}, {"outputDir", with_nul(v, "/x")}}}};
            },
            "settings.outputDir", kNul},
        HostileCase{"schedule into a folder cut by a NUL", "create_schedule_folder",
                    [](const std::string& v) {
                      return schedule_in(with_nul(v, "/x"), "dateStr", "2026-01-01");
                    },
                    "outputDir", kNul},
        HostileCase{"schedule a date that climbs out", "create_schedule_folder",
                    [](const std::string& v) {
                      return schedule_in(v + "/sub", "dateStr", "../../../../x");
                    },
                    "dateStr", kNoDate},
        HostileCase{"schedule a date that climbs one folder", "create_schedule_folder",
                    [](const std::string& v) { return schedule_in(v + "/sub", "dateStr", "../x"); },
                    "dateStr", kNoDate},
        HostileCase{
            "schedule an absolute date", "create_schedule_folder",
            [](const std::string& v) { return schedule_in(v + "/sub", "dateStr", v + "/y"); },
            "dateStr", kNoDate},
        HostileCase{
            "schedule a day that does not exist", "create_schedule_folder",
            [](const std::string& v) { return schedule_in(v + "/sub", "dateStr", "2025-02-29"); },
            "dateStr", kNoDate},
        HostileCase{"schedule a date cut by a NUL", "create_schedule_folder",
                    [](const std::string& v) {
                      // "2025-03-0" plus the NUL is ten bytes, the same length as a real date, so
                      // length alone cannot reject it.
                      return schedule_in(v + "/sub", "dateStr", with_nul("2025-03-0", ""));
                    },
                    "dateStr", kNoDate},
        HostileCase{"schedule a file name that climbs out", "create_schedule_folder",
                    [](const std::string& v) {
                      return schedule_in(v + "/sub", "fileName", "../../keep.txt");
                    },
                    "fileName", kNotOneName},
        HostileCase{"schedule an absolute file name", "create_schedule_folder",
                    [](const std::string& v) {
                      return schedule_in(v + "/sub", "fileName", v + "/keep.txt");
                    },
                    "fileName", kNotOneName},
        HostileCase{
            "schedule a file name with a back-slash", "create_schedule_folder",
            [](const std::string& v) { return schedule_in(v + "/sub", "fileName", "..\\keep"); },
            "fileName", kNotOneName},
        HostileCase{"schedule a file name cut by a NUL", "create_schedule_folder",
                    [](const std::string& v) {
                      return schedule_in(v + "/sub", "fileName", with_nul("a", "b"));
                    },
                    "fileName", "tên file chứa ký tự NUL"},
        HostileCase{"schedule a format that climbs out", "create_schedule_folder",
                    [](const std::string& v) {
                      return schedule_in(v + "/sub", "outputFormat", "wav/../../x");
                    },
                    "outputFormat", kNoFormat},
        HostileCase{
            "schedule a format the program does not make", "create_schedule_folder",
            [](const std::string& v) { return schedule_in(v + "/sub", "outputFormat", "aac"); },
            "outputFormat", kNoFormat},
        HostileCase{"synthesize into a folder cut by a NUL", "tts_synthesize",
                    [](const std::string& v) {
                      return json{{"text", " "}, {"outputDir", with_nul(v, "/x")}};
                    },
                    "outputDir", kNul},
        HostileCase{"synthesize a file name that climbs out", "tts_synthesize",
                    [](const std::string&) {
                      // No output folder is given, so the file name alone is refused.
                      return json{{"text", " "}, {"fileName", "../../keep"}};
                    },
                    "fileName", kNotOneName},
        HostileCase{"synthesize an unknown format", "tts_synthesize",
                    [](const std::string&) {
                      return json{{"text", " "}, {"outputFormat", "exe"}};
                    },
                    "outputFormat", kNoFormat},
        HostileCase{"download under a name cut by a NUL", "download_dependency",
                    [](const std::string&) {
                      // The download must not be reached, since the name with its NUL is refused
                      // first.
                      return json{{"url", "http://127.0.0.1:9/python.zip"},
                                  {"targetName", with_nul("python.zip", "/../x")}};
                    },
                    "targetName", kNul},
        HostileCase{"import an archive cut by a NUL", "import_voice_model",
                    [](const std::string& v) {
                      return json{{"zipPath", with_nul(v + "/sub/a.wav", ".zip")}};
                    },
                    "zipPath", kNul}),
    [](const auto& info) {
      // The same label-to-name mapping as the argument cases.
      std::string name;
      for (char c : info.param.label) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// A synthesis or a schedule makes its job folder only in the library or in a job folder
// directly inside it: any other folder is refused before anything is made there or sent to
// the speech server. The home is throwaway; Audio is the library.
struct OutsideCase {
  // label names the case; folder maps the throwaway home to the folder to try.
  std::string label;
  std::function<fs::path(const fs::path& home)> folder;
};

void PrintTo(const OutsideCase& c, std::ostream* out) {
  *out << c.label;
}

class OutputFolderOutsideTheLibrary : public ::testing::TestWithParam<OutsideCase> {};

// The single reason both commands give, each under its own prefix.
const std::string kOutsideLibrary =
    "thư mục phải là thư mục lưu trữ audio trong cài đặt hoặc một thư mục công việc ngay trong "
    "đó";

TEST_P(OutputFolderOutsideTheLibrary, IsRefusedAndNothingIsMade) {
  TestApp app;
  const fs::path home = app.home().root();
  // A folder of the user's that happens to hold a config.json, as a job folder does.
  testing::write_file(home / "victim/config.json", "{}");
  // A file in the user's folder that must survive unchanged.
  testing::write_file(home / "victim/output_paragraph_001.wav", "keep");
  // Audio/job is a job folder: it holds config.json directly in the library. Audio/job/inner nests
  // another one below it.
  testing::write_file(home / "Audio/job/config.json", "{}");
  testing::write_file(home / "Audio/job/inner/config.json", "{}");
  // A library subfolder with no config.json, so it is no job folder.
  fs::create_directories(home / "Audio/loose");
  // A link inside the library that leads to the victim. It is refused, so the rule judges where
  // the link leads, not how the path is spelled.
  fs::create_symlink(home / "victim", home / "Audio/alias");
  // Makes Audio the library by saving it as the output folder.
  testing::save_output_folder(app, home / "Audio");
  const auto before = testing::tree_of(home);
  const std::string folder = GetParam().folder(home).string();

  // Both commands must refuse with the same reason, and the whole home must be unchanged
  // afterwards.
  auto synthesis = app.invoke("tts_synthesize", {{"text", "xin chào"}, {"outputDir", folder}});
  EXPECT_EQ(failure_of(synthesis), "Thư mục lưu audio không hợp lệ: " + kOutsideLibrary);
  auto schedule = app.invoke("create_schedule_folder", with(schedule_args(), "outputDir", folder));
  EXPECT_EQ(failure_of(schedule), "Không thể tạo thư mục lên lịch: " + kOutsideLibrary);
  EXPECT_EQ(testing::tree_of(home), before);
}

// Each case reaches outside the library or names a folder in it that is not a job folder: dot
// segments, a link, a /proc/self/root route to the victim, a nested job folder, a folder not made
// yet and a relative path.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFolderOutsideTheLibrary,
    ::testing::Values(
        OutsideCase{"a folder beside the library", [](const fs::path& h) { return h / "victim"; }},
        OutsideCase{"the home above it", [](const fs::path& h) { return h; }},
        OutsideCase{"out by dots", [](const fs::path& h) { return h / "Audio/job/../../victim"; }},
        OutsideCase{"a link in the library that points out",
                    [](const fs::path& h) { return h / "Audio/alias"; }},
        OutsideCase{"the same folder through /proc",
                    [](const fs::path& h) {
                      // relative_path() drops the leading root so the home's path can be appended
                      // under /proc/self/root.
                      return fs::path("/proc/self/root") / (h / "victim").relative_path();
                    }},
        OutsideCase{"a folder in the library that is no job",
                    [](const fs::path& h) { return h / "Audio/loose"; }},
        OutsideCase{"a job folder below a job folder",
                    [](const fs::path& h) { return h / "Audio/job/inner"; }},
        OutsideCase{"a folder not made yet", [](const fs::path& h) { return h / "Audio/new"; }},
        OutsideCase{"a relative folder", [](const fs::path&) { return fs::path("Audio"); }}),
    [](const auto& info) {
      // Test names made from labels, as in the cases above.
      std::string name;
      for (char c : info.param.label) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(CommandTable, AScheduleGoesIntoTheLibraryOrAJobFolderInIt) {
  TestApp app;
  const fs::path library = app.home().root() / "Audio";
  testing::save_output_folder(app, library);
  // The library as the settings name it, before anything has made it.
  auto first = app.invoke("create_schedule_folder", with(schedule_args(), "outputDir", library));
  ASSERT_TRUE(first.ok()) << first.error();
  // The reply is the new job folder's path, made directly in the library.
  EXPECT_EQ(fs::path(first->get<std::string>()).parent_path(), library);
  fs::create_symlink(library, app.home().root() / "via");
  // A trailing separator, a link to the library and the job folder just made are all accepted.
  for (const fs::path& folder :
       {library / "", app.home().root() / "via", fs::path(first->get<std::string>())}) {
    auto reply = app.invoke("create_schedule_folder", with(schedule_args(), "outputDir", folder));
    EXPECT_TRUE(reply.ok()) << folder << ": " << failure_of(reply);
  }
}

// A raw byte payload has no keys, so the first key the command reads, filePath, fails with the
// bytes-payload text.
TEST(CommandTable, BytesPayloadFailsAtTheFirstKey) {
  TestApp app;
  auto reply = app.invoke_async("delete_audio_file", std::vector<std::uint8_t>{1, 2, 3}).get();
  EXPECT_EQ(failure_of(reply),
            "invalid args `filePath` for command `delete_audio_file`: command delete_audio_file "
            "expected a value for key filePath but the IPC call used a bytes payload");
}

// Both scans are sent before either is awaited, and each must finish within 30 seconds, so neither
// call may wait forever behind the other.
TEST(CommandTable, TwoCallsInFlightAreBothAnswered) {
  TestApp app;
  auto first =
      app.invoke_async("scan_audio_files", json{{"outputDir", app.home().root().string()}});
  auto second =
      app.invoke_async("scan_audio_files", json{{"outputDir", app.home().root().string()}});
  ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ASSERT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // A scan may fail in its body; only an argument failure would be wrong here.
  EXPECT_THAT(failure_of(first.get()), ::testing::Not(StartsWith("invalid args")));
  EXPECT_THAT(failure_of(second.get()), ::testing::Not(StartsWith("invalid args")));
}

}  // namespace
}  // namespace sorelvian
