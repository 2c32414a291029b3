// The command table through the page's own road: the headless shell routes each call.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_app.h"

namespace sorelvian {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TestApp;

std::string failure_of(const CommandReply& reply) {
  return reply.ok() ? "<succeeded: " + reply.value().dump() + ">" : reply.error();
}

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

json without(json args, const std::string& key) {
  args.erase(key);
  return args;
}

json with(json args, const std::string& key, json value) {
  args[key] = std::move(value);
  return args;
}

struct NameCase {
  std::string name;
};

class UnknownCommandName : public ::testing::TestWithParam<NameCase> {};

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
  auto reply = app.invoke(c.command, c.args);
  if (c.failure.empty()) {
    if (!reply.ok())
      EXPECT_THAT(reply.error(), ::testing::Not(StartsWith("invalid args"))) << c.label;
  } else {
    EXPECT_EQ(failure_of(reply), c.failure) << c.label;
  }
}

const std::string kNormalizeEmotion = "invalid args `emotion` for command `tts_normalize`: ";
const std::string kSynthesizeRate = "invalid args `rate` for command `tts_synthesize`: ";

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
                "download_dependency missing required key url"}),
    [](const auto& info) {
      std::string name;
      for (char c : info.param.label) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(CommandTable, BytesPayloadFailsAtTheFirstKey) {
  TestApp app;
  auto reply = app.invoke_async("delete_audio_file", std::vector<std::uint8_t>{1, 2, 3}).get();
  EXPECT_EQ(failure_of(reply),
            "invalid args `filePath` for command `delete_audio_file`: command delete_audio_file "
            "expected a value for key filePath but the IPC call used a bytes payload");
}

TEST(CommandTable, TwoCallsInFlightAreBothAnswered) {
  TestApp app;
  auto first =
      app.invoke_async("scan_audio_files", json{{"outputDir", app.home().root().string()}});
  auto second =
      app.invoke_async("scan_audio_files", json{{"outputDir", app.home().root().string()}});
  ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ASSERT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_THAT(failure_of(first.get()), ::testing::Not(StartsWith("invalid args")));
  EXPECT_THAT(failure_of(second.get()), ::testing::Not(StartsWith("invalid args")));
}

}  // namespace
}  // namespace sorelvian
