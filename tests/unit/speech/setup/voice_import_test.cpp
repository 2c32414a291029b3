/*
 * Tests importing a voice archive: detect_voice_id_in_zip scans entry names in archive order for
 * the first that fits 01_Model/RVC/<id>/ or the voice model's Refer_audio/<id>/, and the
 * import_voice_model command, reached through TestApp, unpacks only that voice's folder into the
 * app's data folder and returns the id. Archives are built with ZipFixture in a temporary home.
 * The import tests capture stdout and collect download-progress events to check what the command
 * reports. Failures are matched by their exact texts, which name the stage and, for an unreadable
 * entry, its index.
 */
#include "speech/setup/voice_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

#include "platform/process.h"
#include "test_app.h"
#include "zip_fixture.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::read_file;
using testing::TempHome;
using testing::TestApp;
using testing::write_file;
using testing::ZipFixture;
using testing::ZipMethod;

// The one failure text for an archive where no entry fits either layout, an empty archive
// included; the import command returns it unchanged.
const std::string kNoLayout =
    "Không tìm thấy cấu trúc giọng đọc hợp lệ trong file ZIP (thiếu thư mục RVC hoặc "
    "Refer_audio)";

struct DetectCase {
  const char* label;
  std::vector<std::string> names;
  std::string expected;  // the voice id, or the failure text
};

// Found by argument-dependent lookup, so gtest names a case by its label instead of dumping the
// struct's bytes.
void PrintTo(const DetectCase& detect, std::ostream* out) {
  *out << detect.label;
}

class DetectVoiceId : public ::testing::TestWithParam<DetectCase> {
 protected:
  TempHome home;
};

TEST_P(DetectVoiceId, TakesTheFirstEntryThatFitsALayout) {
  ZipFixture fixture;
  // Names ending in a slash become folder entries, the rest small files, kept in the listed order.
  for (const auto& name : GetParam().names) {
    if (name.ends_with("/"))
      fixture.folder(name);
    else
      fixture.file(name, "data");
  }
  fixture.write(home.root() / "voice.zip");
  auto found = detect_voice_id_in_zip(home.root() / "voice.zip");
  // found holds either a result with the id or an error text, and either is compared with the one
  // expected string.
  EXPECT_EQ(found ? found->id : found.error(), GetParam().expected);
}

// An id must be a non-empty part right below RVC or Refer_audio with more path after it: a file
// directly under either folder, an empty part, "." and ".." never fit. Matching is case-sensitive
// and splits only on '/', and the first fitting entry in archive order wins, so the Refer_audio
// entry beats a later RVC one.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DetectVoiceId,
    ::testing::Values(
        DetectCase{
            "RvcFolderEntry", {"01_Model/RVC/giong_a/", "01_Model/RVC/giong_a/m.pth"}, "giong_a"},
        DetectCase{"ReferenceAudio",
                   {"readme.txt", "01_Model/Sorelvian_Voice_Model/Refer_audio/giong_b/ref.wav"},
                   "giong_b"},
        DetectCase{"FileDirectlyUnderRvc", {"01_Model/RVC/model.pth"}, kNoLayout},
        DetectCase{"FileDirectlyUnderReferAudio",
                   {"01_Model/Sorelvian_Voice_Model/Refer_audio/ref.wav"},
                   kNoLayout},
        DetectCase{"EmptyIdPartIsPassedOver",
                   {"01_Model/RVC//x.pth", "01_Model/RVC/giong_c/x.pth"},
                   "giong_c"},
        DetectCase{"BackslashesAndOtherCaseNeverFit",
                   {"01_Model\\RVC\\giong_d\\x.pth", "01_model/rvc/giong_d/x.pth",
                    "01_Model/Sorelvian_Voice_Model/refer_audio/giong_d/x.wav"},
                   kNoLayout},
        DetectCase{
            "DotsWhereTheIdBelongsAreNoId",
            {"01_Model/RVC/../python/python", "01_Model/RVC/./x.pth", "01_Model/RVC/giong_g/x.pth"},
            "giong_g"},
        DetectCase{"FirstInDirectoryOrderWins",
                   {"01_Model/Sorelvian_Voice_Model/Refer_audio/giong_e/ref.wav",
                    "01_Model/RVC/giong_f/x.pth"},
                   "giong_e"},
        DetectCase{"EmptyArchive", {}, kNoLayout}),
    [](const auto& info) { return std::string(info.param.label); });

// Each failure names its stage: a missing file fails at opening with the system's error text, a
// non-zip at reading, and an entry with an unsupported method at reading that entry, counted from
// zero, so readme.txt at index 0 was read and the scan stopped at an entry whose name would have
// fitted.
TEST(DetectVoiceIdFailures, NameTheStageAndTheIndex) {
  TempHome home;
  auto missing = detect_voice_id_in_zip(home.root() / "missing.zip");
  EXPECT_EQ(missing.error(), "Không thể mở file zip: No such file or directory");

  write_file(home.root() / "garbage.zip", "garbage");
  EXPECT_EQ(detect_voice_id_in_zip(home.root() / "garbage.zip").error(),
            "Không thể đọc file zip: Not a zip archive");

  ZipFixture()
      .file("readme.txt", "x")
      .file("01_Model/RVC/giong/x.pth", "x", ZipMethod::unsupported)
      .write(home.root() / "odd.zip");
  EXPECT_EQ(detect_voice_id_in_zip(home.root() / "odd.zip").error(),
            "Không thể đọc file zip ở index 1: Compression method not supported");
}

class ImportVoiceTest : public ::testing::Test {
 protected:
  TestApp app;
  // The app's data folder, where imports are unpacked; the refusal test expects it never to be
  // created.
  fs::path data = app.home().data_dir() / app.app().identifier();
  fs::path archive = app.home().root() / "Downloads" / "voice.zip";

  CommandReply import(const fs::path& path) {
    return app.invoke("import_voice_model", {{"zipPath", path.string()}});
  }

  // The reply, with what the command printed on the console meanwhile.
  std::pair<CommandReply, std::string> import_logged(const fs::path& path) {
    ::testing::internal::CaptureStdout();
    auto reply = import(path);
    return {std::move(reply), ::testing::internal::GetCapturedStdout()};
  }

  // Keeps only download-progress payloads, in the order they were emitted.
  std::vector<json> progress() const {
    std::vector<json> out;
    for (const auto& event : app.events())
      if (event.name == "download-progress") out.push_back(event.payload);
    return out;
  }
};

// Of four entries only the folder entry and ref.wav under giong_moi/ are unpacked; the RVC entry
// and notes.txt are counted as skipped. One progress event names the first entry at 25 percent,
// and the archive stays in place.
TEST_F(ImportVoiceTest, UnpacksTheFirstVoicesFolderOnlyAndReturnsItsId) {
  ZipFixture()
      .folder("01_Model/Sorelvian_Voice_Model/Refer_audio/giong_moi/")
      .file("01_Model/Sorelvian_Voice_Model/Refer_audio/giong_moi/ref.wav", "RIFF")
      .file("01_Model/RVC/giong_khac/model.pth", "weights")
      .file("notes.txt", "outside the voice's folder")
      .write(archive);

  auto [reply, console] = import_logged(archive);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, json("giong_moi"));
  EXPECT_THAT(console, HasSubstr("[import] Phát hiện voice_id trong ZIP: giong_moi\n"
                                 "[import] Giải nén giọng đọc vào AppData...\n"
                                 "[import] Đã giải nén 2 mục; bỏ qua 2 mục nằm ngoài thư mục "
                                 "01_Model/Sorelvian_Voice_Model/Refer_audio/giong_moi/\n"));

  EXPECT_EQ(read_file(data / "01_Model/Sorelvian_Voice_Model/Refer_audio/giong_moi/ref.wav"),
            "RIFF");
  EXPECT_FALSE(fs::exists(data / "01_Model/RVC"));
  EXPECT_FALSE(fs::exists(data / "notes.txt"));
  EXPECT_TRUE(fs::exists(archive));
  EXPECT_THAT(
      progress(),
      ElementsAre(json({{"current_file", "01_Model/Sorelvian_Voice_Model/Refer_audio/giong_moi/"},
                        {"percent", 25},
                        {"phase", "extracting"}})));
}

// A "voice" that brings an interpreter along must not replace the one the server runs next.
TEST_F(ImportVoiceTest, AnInterpreterBesideTheVoiceLeavesTheInstalledOneUntouched) {
  const std::string installed = "#!/bin/sh\necho installed\n";
  write_file(data / "python/python", installed);
  fs::permissions(data / "python/python", fs::perms(0755));
  // An executable regular file at python/python lies outside the voice's folder 01_Model/RVC/x/,
  // so it is skipped and counted in the log.
  ZipFixture()
      .file("python/python", "#!/bin/sh\necho planted\n", ZipMethod::stored, 0100755)
      .folder("01_Model/RVC/x/")
      .write(archive);

  auto [reply, console] = import_logged(archive);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, json("x"));
  EXPECT_THAT(console, HasSubstr("[import] Đã giải nén 1 mục; bỏ qua 1 mục nằm ngoài thư mục "
                                 "01_Model/RVC/x/\n"));
  EXPECT_TRUE(fs::is_directory(data / "01_Model/RVC/x"));
  EXPECT_EQ(read_file(data / "python/python"), installed);
  // Running the installed script shows it still executes and prints its own text.
  auto ran = run_captured(data / "python/python", {});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->stdout_text, "installed\n");
}

// A file directly under RVC fits no layout, while a folder, a missing file and an empty path all
// get the same not-found text; every refusal leaves the data folder uncreated and sends no
// progress.
TEST_F(ImportVoiceTest, RefusesWhatIsNotAVoiceArchiveAndChangesNothing) {
  ZipFixture().file("01_Model/RVC/model.pth", "weights").write(archive);
  fs::create_directories(app.home().root() / "a folder.zip");
  const std::pair<fs::path, std::string> cases[] = {
      {archive, kNoLayout},
      {app.home().root() / "a folder.zip",
       "File ZIP không tồn tại hoặc không phải là file hợp lệ."},
      {app.home().root() / "missing.zip", "File ZIP không tồn tại hoặc không phải là file hợp lệ."},
      {"", "File ZIP không tồn tại hoặc không phải là file hợp lệ."},
  };
  for (const auto& [path, message] : cases) {
    auto reply = import(path);
    ASSERT_FALSE(reply) << path;
    EXPECT_EQ(reply.error(), message);
  }
  EXPECT_FALSE(fs::exists(data));
  EXPECT_TRUE(progress().empty());
}

TEST_F(ImportVoiceTest, AnUnpackingFailureIsTheResultWithoutPrefix) {
  // The voice's folder is taken by a file, so the unpacking fails at its parent.
  write_file(data / "01_Model/RVC", "in the way");
  ZipFixture().file("01_Model/RVC/giong/model.pth", "weights").write(archive);
  auto reply = import(archive);
  ASSERT_FALSE(reply);
  // The reply carries the unpacking step's own text, not a command prefix.
  EXPECT_THAT(reply.error(), ::testing::StartsWith("Không thể tạo thư mục cha giải nén: "));
}

}  // namespace
}  // namespace sorelvian
