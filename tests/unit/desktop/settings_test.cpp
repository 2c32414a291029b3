/*
 * Checks the settings store end to end: the exact text written for an AppSettings record, how
 * read_settings_text accepts text or refuses it with a line and column, and what the save_settings
 * and load_settings commands do to the app data folder. Each command test builds its own TestApp,
 * whose data folder does not exist until a save or a test helper creates it. A load that finds a
 * damaged file moves it to settings.json.damaged and fails with the reset message. The page is
 * then expected to save defaults, which must succeed and leave the kept copy untouched. A failed
 * save leaves no temporary file behind.
 */
#include <gtest/gtest.h>

#include "desktop/settings.h"
#include "desktop/settings_reader.h"
#include "hostile_files.h"
#include "test_app.h"

namespace sorelvian {
namespace {

using testing::read_file;
using testing::TestApp;
using testing::write_file;

// A folder with every character the file layout escapes, and Vietnamese letters it does not.
const AppSettings kEscapedSettings{true, false, "D:\\Âm thanh\\Bài \"mới\"\t\x01\x1f/Sorelvian"};

// Where load and save keep the record, directly in the app data folder. app_data_dir() is
// dereferenced without a check, so it must already name a path before anything creates the folder.
std::filesystem::path settings_path(const TestApp& app) {
  return *app.app().app_data_dir() / "settings.json";
}

// Where a load moves a file it could not read, beside settings.json; reset_text and the damage
// tests compare against this exact path.
std::filesystem::path damaged_path(const TestApp& app) {
  return *app.app().app_data_dir() / "settings.json.damaged";
}

// The failure of a load that found the file damaged and kept it aside.
std::string reset_text(const TestApp& app, const std::string& reason) {
  return "Cài đặt đã được đặt lại về mặc định vì file cài đặt bị hỏng (" + reason +
         "). File cũ được giữ tại: " + damaged_path(app).string();
}

// Pins the saved layout to a checked-in fixture, so any change in indentation, key order or
// escaping fails here first. The folder covers quote, backslash, tab and the control bytes 0x01
// and 0x1f.
TEST(SettingsFile, LayoutMatchesTheFixtureByteForByte) {
  std::string fixture = read_file(std::filesystem::path(SORELVIAN_SOURCE_DIR) /
                                  "tests/unit/desktop/fixtures" / "settings_saved.json");
  // An empty read means the fixture was not found; without this check, the test would still pass
  // if the writer also produced nothing.
  ASSERT_FALSE(fixture.empty());
  EXPECT_EQ(settings_file_text(kEscapedSettings), fixture);
}

// The reply for the page uses the file's three keys in the file's order, but with no spaces or
// line breaks, which is what dump() without an indent gives.
TEST(SettingsReply, IsTheRecordWrittenCompactlyInTheFileOrder) {
  EXPECT_EQ(settings_to_json({true, false, "/home/an/Âm thanh"}).dump(),
            R"({"autoPlay":true,"saveHistory":false,"outputDir":"/home/an/Âm thanh"})");
}

// One reader case. When loaded is set, the text must load to exactly that record and failure is
// unused. When loaded is empty, the read must fail with failure as its full message.
struct ReadCase {
  const char* name;
  std::string text;
  std::optional<AppSettings> loaded;  // or the failure text:
  std::string failure;
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class SettingsTextReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsTextReading, LoadsOrFailsWithTheReaderText) {
  const ReadCase& c = GetParam();
  // read works like an expected-style result: it tests true on success, and error() holds the
  // reader's text otherwise.
  auto read = read_settings_text(c.text);
  if (c.loaded) {
    // ASSERT stops the test before *read is taken from a failed result; the streamed error shows
    // why the load failed.
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, *c.loaded);
  } else {
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.failure);
  }
}

const AppSettings kPlain{true, false, "/home/lan/Âm thanh"};

INSTANTIATE_TEST_SUITE_P(
    Rules, SettingsTextReading,
    ::testing::Values(
        ReadCase{"written_layout", settings_file_text(kEscapedSettings), kEscapedSettings, ""},
        ReadCase{"other_order_extra_keys_blank_lines",
                 "\n{\n\n  \"theme\": {\"dark\": [1, -2.5e3, null, \"x\\u00e9\"]},\n"
                 "  \"outputDir\": \"/home/lan/\\u00c2m thanh\",\n\n  \"saveHistory\": false,\n"
                 "  \"volume\": 0.8,\n  \"autoPlay\": true\n}\n\t \r\n",
                 kPlain, ""},
        ReadCase{"array_form", "[true, false, \"/home/lan/Âm thanh\"]", kPlain, ""},
        ReadCase{"surrogate_pair_escape",
                 R"({"autoPlay":true,"saveHistory":false,"outputDir":"\ud83c\udfb5"})",
                 AppSettings{true, false, "\xF0\x9F\x8E\xB5"}, ""},
        ReadCase{"missing_output_dir", "{\n  \"autoPlay\": true,\n  \"saveHistory\": false\n}",
                 std::nullopt, "missing field `outputDir` at line 4 column 1"},
        ReadCase{"empty_object_names_the_first_key", "{}", std::nullopt,
                 "missing field `autoPlay` at line 1 column 2"},
        ReadCase{
            "short_array", "[true,false]", std::nullopt,
            "invalid length 2, expected struct AppSettings with 3 elements at line 1 column 12"},
        ReadCase{"long_array", "[true,false,\"x\",1]", std::nullopt,
                 "trailing characters at line 1 column 17"},
        ReadCase{"duplicate_key",
                 R"({"autoPlay":true,"autoPlay":false,"saveHistory":true,"outputDir":""})",
                 std::nullopt, "duplicate field `autoPlay` at line 1 column 27"},
        ReadCase{"byte_order_mark", "\xEF\xBB\xBF" + settings_file_text(kPlain), std::nullopt,
                 "expected value at line 1 column 1"},
        ReadCase{"text_after_the_brace", settings_file_text(kPlain) + "\n x", std::nullopt,
                 "trailing characters at line 6 column 2"},
        ReadCase{"null_for_a_bool", R"({"autoPlay":null})", std::nullopt,
                 "invalid type: null, expected a boolean at line 1 column 16"},
        ReadCase{"float_for_a_bool", R"({"autoPlay": 2.5})", std::nullopt,
                 "invalid type: floating point `2.5`, expected a boolean at line 1 column 16"},
        ReadCase{"number_for_a_text", R"({"autoPlay":true,"saveHistory":false,"outputDir":5})",
                 std::nullopt, "invalid type: integer `5`, expected a string at line 1 column 50"},
        ReadCase{"array_for_a_bool", R"({"autoPlay":[1]})", std::nullopt,
                 "invalid type: sequence, expected a boolean at line 1 column 12"},
        ReadCase{"wrong_element_type", R"([1, false, "x"])", std::nullopt,
                 "invalid type: integer `1`, expected a boolean at line 1 column 2"},
        ReadCase{"a_bare_bool", "true", std::nullopt,
                 "invalid type: boolean `true`, expected struct AppSettings at line 1 column 4"},
        ReadCase{"a_bare_text", R"("abc")", std::nullopt,
                 "invalid type: string \"abc\", expected struct AppSettings at line 1 column 5"},
        ReadCase{"empty_file", "", std::nullopt, "EOF while parsing a value at line 1 column 0"},
        ReadCase{"cut_short", "{\n  \"autoPlay\": true,\n  \"saveHis", std::nullopt,
                 "EOF while parsing a string at line 3 column 10"},
        ReadCase{"missing_colon", R"({"autoPlay" true})", std::nullopt,
                 "expected `:` at line 1 column 13"},
        ReadCase{"broken_skipped_value", R"({"x": tru})", std::nullopt,
                 "expected ident at line 1 column 10"},
        ReadCase{"trailing_comma", R"({"autoPlay":true,})", std::nullopt,
                 "trailing comma at line 1 column 18"},
        ReadCase{"raw_line_break_in_a_text", "{\"outputDir\":\"a\nb\"}", std::nullopt,
                 "control character (\\u0000-\\u001F) found while parsing a string at line 2 "
                 "column 0"},
        ReadCase{"lone_surrogate", R"({"outputDir":"\udc00"})", std::nullopt,
                 "lone leading surrogate in hex escape at line 1 column 20"},
        ReadCase{"huge_number", R"({"autoPlay":1e400})", std::nullopt,
                 "number out of range at line 1 column 17"},
        // Skipped without a walk that recurses, however deep.
        ReadCase{"nesting_bomb_in_an_extra_key",
                 R"({"autoPlay":true,"x":)" + testing::nested_arrays() +
                     R"(,"saveHistory":false,"outputDir":"/home/lan/Âm thanh"})",
                 kPlain, ""},
        ReadCase{"nested_objects_in_an_extra_key",
                 R"({"x":)" + testing::nested_objects() +
                     R"(,"autoPlay":true,"saveHistory":false,"outputDir":"/home/lan/Âm thanh"})",
                 kPlain, ""},
        ReadCase{"nesting_bomb_for_the_record", testing::nested_arrays(), std::nullopt,
                 "invalid type: sequence, expected a boolean at line 1 column 1"},
        ReadCase{"nesting_bomb_cut_short", R"({"x":)" + std::string(testing::kBombDepth, '['),
                 std::nullopt, "EOF while parsing a list at line 1 column 200005"}),
    [](const auto& info) { return std::string(info.param.name); });

// An argument save_settings must refuse: settings is the JSON sent and failure the text after the
// fixed argument prefix.
struct ValueCase {
  const char* name;
  nlohmann::json settings;
  std::string failure;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << c.name;
}

class SettingsArgument : public ::testing::TestWithParam<ValueCase> {};

// Unlike the file reader's messages, these failures carry no line and column. The settings file
// must not exist afterwards, so the refusal comes before any write.
TEST_P(SettingsArgument, IsRefusedAndNothingIsWritten) {
  TestApp app;
  auto reply = app.invoke("save_settings", {{"settings", GetParam().settings}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(),
            "invalid args `settings` for command `save_settings`: " + GetParam().failure);
  EXPECT_FALSE(std::filesystem::exists(settings_path(app)));
}

// wrong_types_first_key_in_byte_order relies on nlohmann::json keeping object keys sorted.
// "autoPlay" sorts before "outputDir", so its bad string is reported even though outputDir,
// holding a bad integer, was written first. A long array reports its length here, not trailing
// characters as the file reader does.
INSTANTIATE_TEST_SUITE_P(
    Rules, SettingsArgument,
    ::testing::Values(
        ValueCase{"missing_keys", {{"autoPlay", true}}, "missing field `saveHistory`"},
        ValueCase{"null", nullptr, "invalid type: null, expected struct AppSettings"},
        ValueCase{"short_array",
                  {true, false},
                  "invalid length 2, expected struct AppSettings with 3 elements"},
        ValueCase{"long_array",
                  {true, false, "x", "y"},
                  "invalid length 4, expected fewer elements in array"},
        ValueCase{"wrong_types_first_key_in_byte_order",
                  {{"outputDir", 1}, {"autoPlay", "x"}, {"saveHistory", true}},
                  "invalid type: string \"x\", expected a boolean"},
        ValueCase{"null_text",
                  {{"outputDir", nullptr}, {"autoPlay", true}, {"saveHistory", true}},
                  "invalid type: null, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

// The output folder bounds every deletion and job folder: one that names no particular place
// is refused, and nothing is written.
TEST(SettingsCommands, SaveRefusesAnOutputFolderThatIsRelativeEmptyOrTheRoot) {
  // Each folder is paired with the reason expected. "../.." counts as relative, and "/home/.." is
  // refused as the root, so the rule looks past dot segments.
  const std::pair<const char*, const char*> cases[] = {
      {"", "thư mục không được để trống"},
      {"Documents/Sorelvian", "thư mục phải là đường dẫn tuyệt đối"},
      {"../..", "thư mục phải là đường dẫn tuyệt đối"},
      {"/", "thư mục không được là thư mục gốc \"/\""},
      {"/home/..", "thư mục không được là thư mục gốc \"/\""},
  };
  for (const auto& [output_dir, reason] : cases) {
    // A fresh app per case, so a file left by one case cannot mask a write by the next.
    TestApp app;
    auto reply = app.invoke("save_settings", {{"settings", {true, true, output_dir}}});
    ASSERT_FALSE(reply) << output_dir;
    EXPECT_EQ(reply.error(),
              std::string("Tham số `settings.outputDir` của lệnh `save_settings` không hợp lệ: ") +
                  reason);
    EXPECT_FALSE(std::filesystem::exists(settings_path(app))) << output_dir;
  }
}

TEST(SettingsCommands, SaveCreatesTheFolderAndLoadReturnsTheSameRecord) {
  TestApp app;
  // A fresh TestApp has no data folder, so the save must create it before writing.
  ASSERT_FALSE(std::filesystem::exists(app.app().app_data_dir().value()));
  // The output folder must be absolute to be saved.
  const AppSettings escaped{true, false, "/" + kEscapedSettings.output_dir};
  // Built in the file's key order so the loaded reply can be compared as a whole.
  nlohmann::ordered_json record = {
      {"autoPlay", true}, {"saveHistory", false}, {"outputDir", escaped.output_dir}};

  auto saved = app.invoke("save_settings", {{"settings", record}});
  ASSERT_TRUE(saved) << saved.error();
  // A successful save answers null rather than echoing the record.
  EXPECT_TRUE(saved->is_null());
  EXPECT_EQ(read_file(settings_path(app)), settings_file_text(escaped));
  // Only the settings file is left in the folder: the temporary file was renamed over it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(*app.app().app_data_dir()),
                          std::filesystem::directory_iterator()),
            1);

  // The round trip: the escaped characters survive writing and reading back unchanged.
  auto loaded = app.invoke("load_settings");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, record);
}

TEST(SettingsCommands, SaveReplacesTheWholeFile) {
  TestApp app;
  // A 4096-byte file, longer than the new text. Exact equality afterwards shows that no tail of
  // the old bytes remains.
  write_file(settings_path(app), std::string(4096, 'x'));
  ASSERT_TRUE(app.invoke("save_settings", {{"settings", {false, true, "/b"}}}));
  EXPECT_EQ(read_file(settings_path(app)), settings_file_text({false, true, "/b"}));
}

TEST(SettingsCommands, LoadFailsWithTheSystemTextWhenTheFileIsMissingOrNotUtf8) {
  TestApp app;
  // With no file at all, the load fails with the bare system text, not the reset message, and
  // nothing is moved aside.
  auto missing = app.invoke("load_settings");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");

  // Byte 0xff never occurs in UTF-8, so this file counts as damaged and gets the reset message.
  write_file(settings_path(app), "{\"outputDir\": \"\xff\"}");
  auto not_utf8 = app.invoke("load_settings");
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error(), reset_text(app, "stream did not contain valid UTF-8"));
}

TEST(SettingsCommands, LoadRefusesAFifoADeviceOrAHugeFileAtOnce) {
  TestApp app;
  const auto path = settings_path(app);
  std::filesystem::create_directories(path.parent_path());
  // Opening a FIFO can block until a writer arrives. The helper keeps the call from hanging, and
  // the load must refuse the FIFO by its type rather than read it.
  testing::make_fifo(path);
  auto fifo =
      testing::without_waiting_for_a_writer(path, [&] { return app.invoke("load_settings"); });
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error(), "settings.json is not a regular file");

  // A link to /dev/zero would never reach an end if read; it is also refused as not a regular
  // file, with no reset.
  testing::link_to_dev_zero(path);
  auto zero = app.invoke("load_settings");
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), "settings.json is not a regular file");

  std::filesystem::remove(path);
  // The plain text plus 1 MiB of spaces is over the 1048576-byte limit, so it fails by size even
  // though it would parse. This failure does get the reset message, so the file is moved aside.
  write_file(path, settings_file_text(kPlain) + std::string(1024 * 1024, ' '));
  auto huge = app.invoke("load_settings");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), reset_text(app, "settings.json is larger than 1048576 bytes"));

  // The page then saves its defaults, which replace whatever was there.
  testing::make_fifo(path);
  // The save renames over the FIFO just made, and the following load reads the saved record back.
  ASSERT_TRUE(app.invoke("save_settings", {{"settings", {true, false, "/home/lan/Âm thanh"}}}));
  auto loaded = app.invoke("load_settings");
  ASSERT_TRUE(loaded) << loaded.error();
}

TEST(SettingsCommands, SaveSweepsWhatCutShortSavesLeft) {
  TestApp app;
  const auto folder = settings_path(app).parent_path();
  // Two leftover temporary files of 3 MiB each, one with a hex tag and one with a short number,
  // both following the hidden temporary-name pattern.
  for (const char* name : {".settings.json.0123456789abcdef.tmp", ".settings.json.42.tmp"})
    write_file(folder / name, std::string(3 * 1024 * 1024, 'x'));
  ASSERT_TRUE(app.invoke("save_settings", {{"settings", {true, true, "/a"}}}));
  const std::string saved = settings_file_text({true, true, "/a"});
  // tree_of lists each entry as its name and size. Only settings.json, exactly the saved text's
  // size, may remain.
  EXPECT_EQ(testing::tree_of(folder),
            std::vector<std::string>{"settings.json " + std::to_string(saved.size())});
}

TEST(SettingsCommands, LoadNamesTheLineAndColumnOfABrokenFile) {
  TestApp app;
  write_file(settings_path(app), "{\n  \"autoPlay\": true,\n  \"saveHistory\": false\n}");
  auto loaded = app.invoke("load_settings");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), reset_text(app, "missing field `outputDir` at line 4 column 1"));
}

// The page writes its defaults over a file it cannot read; whatever was in a damaged one (the
// output folder that holds the user's jobs) stays beside it, and the reason is shown once.
TEST(SettingsCommands, ADamagedFileIsKeptAsideBeforeTheDefaultsReplaceIt) {
  // The intact layout, which each damage below corrupts, prefixes or truncates.
  const std::string good = settings_file_text(kPlain);
  struct Damage {
    std::string name;
    std::string bytes;
  };
  std::vector<Damage> damages = {
      {"garbage", "\x89PNG\r\n\x1a\n garbage"},
      {"bom", "\xEF\xBB\xBF" + good},
      {"over 1 MiB", good + std::string(1024 * 1024, ' ')},
  };
  // Truncations ranging from empty to one byte short, each tested as a separate damage.
  for (std::size_t length :
       {std::size_t(0), std::size_t(1), std::size_t(20), good.size() / 2, good.size() - 1})
    damages.push_back({"cut at " + std::to_string(length), good.substr(0, length)});
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    TestApp app;
    write_file(settings_path(app), damage.bytes);

    auto loaded = app.invoke("load_settings");
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().starts_with("Cài đặt đã được đặt lại về mặc định"))
        << loaded.error();
    EXPECT_TRUE(loaded.error().ends_with("File cũ được giữ tại: " + damaged_path(app).string()));
    // The kept copy holds the damaged bytes exactly, and settings.json is gone, so the next save
    // starts from nothing.
    EXPECT_EQ(read_file(damaged_path(app)), damage.bytes);
    EXPECT_FALSE(std::filesystem::exists(settings_path(app)));

    ASSERT_TRUE(app.invoke("save_settings", {{"settings", {true, true, "/defaults"}}}));
    ASSERT_TRUE(app.invoke("load_settings"));
    // Saving defaults and loading them again must leave the kept copy unchanged.
    EXPECT_EQ(read_file(damaged_path(app)), damage.bytes);
  }
}

TEST(SettingsCommands, TheNewestDamagedFileIsKeptAndAFolderIsMovedAsideOnce) {
  TestApp app;
  // A one-character file is damaged; this first load moves it aside.
  write_file(settings_path(app), "{");
  ASSERT_FALSE(app.invoke("load_settings"));
  // A folder now stands where the file was, holding an entry so that it is not empty.
  std::filesystem::create_directories(settings_path(app) / "keep");

  auto folder = app.invoke("load_settings");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), reset_text(app, "settings.json is not a regular file"));
  // The folder replaced the earlier kept file, so the damaged path always holds the newest damage.
  EXPECT_TRUE(std::filesystem::is_directory(damaged_path(app) / "keep"));
  // Saving works again, and the next start reads what it saved without a message.
  ASSERT_TRUE(app.invoke("save_settings", {{"settings", {true, true, "/defaults"}}}));
  ASSERT_TRUE(app.invoke("load_settings"));
}

TEST(SettingsCommands, AFailedReplaceReportsTheSystemTextAndLeavesNoTemporaryFile) {
  TestApp app;
  ASSERT_TRUE(app.invoke("save_settings", {{"settings", {true, true, "/old"}}}));
  // A folder where the file should be makes the rename fail.
  std::filesystem::remove(settings_path(app));
  std::filesystem::create_directories(settings_path(app) / "keep");
  auto saved = app.invoke("save_settings", {{"settings", {true, true, "/new"}}});
  ASSERT_FALSE(saved);
  // The bare system text, with no prefix added.
  EXPECT_EQ(saved.error(), "Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(settings_path(app) / "keep"));
  // Only the folder is left in the data folder, so the temporary file written before the rename
  // was removed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(*app.app().app_data_dir()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace sorelvian
