/*
 * Runs the download_dependency command end to end against a local ArchiveServer that hands out the
 * files written under the served folder. DownloadTest spawns each download on the app's runtime
 * and blocks on a promise for its result. It then reads back the download-progress events that
 * TestApp recorded and splits them into the command's own records, which carry a message, and the
 * unpacker's, which carry none. The tests check the event sequences and payloads, the files
 * unpacked into the app's local data folder, the removal of the archive, and the refusal of
 * addresses, redirections and target names before anything is written.
 */
#include "speech/setup/download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "archive_server.h"
#include "percent_encoding.h"
#include "platform/process.h"
#include "private_tmpfs.h"
#include "speech/server/discovery.h"
#include "speech/setup/download_locations.h"
#include "speech/setup/model_checks.h"
#include "test_app.h"
#include "zip_fixture.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ArchiveServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::percent_encode;
using testing::read_file;
using ::testing::SizeIs;
using testing::TestApp;
using testing::write_file;
using testing::ZipFixture;
using namespace std::chrono_literals;

// The tail that each scheme or host refusal appends after the quoted address. Both the
// direct-address test and the redirection test build their expected errors from it, so the two
// stay in step.
const std::string kAllowedSources = "(chỉ nhận https, hoặc http tới 127.0.0.1)";

// The command's first event once a download gets past its address checks: zero bytes, zero percent
// and a null current file, compared whole against the recorded payloads.
const json kStart = {{"phase", "downloading"},
                     {"percent", 0},
                     {"downloaded_bytes", 0},
                     {"total_bytes", 0},
                     {"message", "Đang kết nối server..."},
                     {"current_file", nullptr}};

// The command's last event when it fails after its start.
json error_event(const std::string& message, std::uint64_t downloaded = 0,
                 std::uint64_t total = 0) {
  // Percent stays 0 whatever the byte counts are, matching the error payloads the tests expect
  // after a failure.
  return {{"phase", "error"},     {"percent", 0},       {"downloaded_bytes", downloaded},
          {"total_bytes", total}, {"message", message}, {"current_file", nullptr}};
}

TEST(DownloadProgressWriter, KeepsTheKeyOrderAndWritesAMissingFileAsNull) {
  DownloadProgress progress;
  progress.phase = "downloading";
  progress.percent = 50;
  progress.downloaded_bytes = 524288;
  progress.total_bytes = 1048576;
  progress.message = "Đang tải: 0.5 MB / 1.0 MB";
  // The comparison is on dumped text, so it fixes the key order as phase, percent,
  // downloaded_bytes, total_bytes, message, current_file, and shows that an unset current_file is
  // written as null rather than left out.
  EXPECT_EQ(download_progress_json(progress).dump(),
            R"({"phase":"downloading","percent":50,"downloaded_bytes":524288,)"
            R"("total_bytes":1048576,"message":"Đang tải: 0.5 MB / 1.0 MB","current_file":null})");
}

// The download itself, from the test's own archive server: the command fetches only the
// program's configured locations, which name no host of a test.
Result<void> download_in(TestApp& app, const std::string& url, const std::string& target,
                         HttpRequest::LowSpeedLimit stall_limit = {}) {
  // The promise lets the test thread wait on the spawned task. The callback hands over the result,
  // and get() blocks until it has run, so every event and file is in place when this returns.
  std::promise<Result<void>> done;
  app.app().runtime().spawn(download_dependency(url, target, app.app(), stall_limit),
                            [&](Result<void> result) { done.set_value(std::move(result)); });
  return done.get_future().get();
}

// Each test gets a fresh TestApp with its own home, an ArchiveServer for the served folder under
// that home, and the path of the app's local data folder where archives land and unpack. Member
// order matters: served and data are computed from app and server from served, so app must be
// declared first.
class DownloadTest : public ::testing::Test {
 protected:
  TestApp app;
  fs::path served = app.home().root() / "served";
  ArchiveServer server{served};
  fs::path data = app.home().data_dir() / app.app().identifier();

  void serve(const std::string& name, const std::string& bytes) {
    write_file(served / name, bytes);
  }

  Result<void> download(const std::string& url, const std::string& target,
                        HttpRequest::LowSpeedLimit stall_limit = {}) {
    return download_in(app, url, target, stall_limit);
  }

  // With a stall limit short enough for a test: under 1 byte/s for 1 s.
  Result<void> download_with_short_stall_limit(const std::string& url, const std::string& target) {
    return download(url, target, {.bytes_per_second = 1, .period = 1s});
  }

  // Keeps only download-progress payloads, in recorded order; both the command's records and the
  // unpacker's land here.
  std::vector<json> progress() const {
    std::vector<json> out;
    for (const auto& event : app.events())
      if (event.name == "download-progress") out.push_back(event.payload);
    return out;
  }

  // The command's own events of one phase.
  std::vector<json> phase(const std::string& name) const {
    std::vector<json> out;
    for (const auto& event : progress())
      if (event.contains("phase") && event["phase"] == name && event.contains("message"))
        out.push_back(event);
    return out;
  }

  std::vector<json> unpacker_events() const {
    std::vector<json> out;
    for (const auto& event : progress())
      if (!event.contains("message")) out.push_back(event);
    return out;
  }

  // The phases in the order the page saw them, unpacker events as "unpacking".
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const auto& event : progress())
      out.push_back(event.contains("message") ? event["phase"].get<std::string>() : "unpacking");
    return out;
  }
};

TEST_F(DownloadTest, UnpacksIntoTheLocalDataFolderAndDeletesTheArchive) {
  ZipFixture fixture;
  // The entries are a folder, a nested file, a path with a dot segment, one that climbs out with
  // .., and a config.json that replaces an existing one. The checks below show the dot segment
  // collapsed and the climbing entry not written beside the data folder.
  fixture.folder("python/")
      .file("python/Lib/os.py", "import sys\n")
      .file("a/./b.txt", "b")
      .file("../evil.txt", "evil")
      .file("config.json", "{\"new\": true}");
  serve("python.zip", fixture.bytes());
  // The old content is longer than the new, so a write that did not truncate would leave a tail
  // behind and fail the equality below.
  write_file(data / "config.json", "{\"old\": true, \"longer\": \"than the new one\"}");

  auto reply = download(server.url("python.zip"), "python.zip");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(fs::is_directory(data / "python"));
  EXPECT_EQ(read_file(data / "python/Lib/os.py"), "import sys\n");
  EXPECT_EQ(read_file(data / "a/b.txt"), "b");
  EXPECT_EQ(read_file(data / "config.json"), "{\"new\": true}");
  EXPECT_FALSE(fs::exists(data.parent_path() / "evil.txt"));
  EXPECT_FALSE(fs::exists(data / "python.zip"));

  const auto size = fixture.bytes().size();
  auto events = progress();
  // Six events: start, the completing download chunk, extracting, two unpacker reports and
  // completed.
  ASSERT_THAT(events, SizeIs(6));
  EXPECT_EQ(events[0], kStart);
  // The archive is far below a tenth of a megabyte, so both sides read 0.0 MB. Percent is 100
  // because this chunk completes the stated length.
  EXPECT_EQ(events[1], json({{"phase", "downloading"},
                             {"percent", 100},
                             {"downloaded_bytes", size},
                             {"total_bytes", size},
                             {"message", "Đang tải: 0.0 MB / 0.0 MB"},
                             {"current_file", nullptr}}));
  EXPECT_EQ(events[2], json({{"phase", "extracting"},
                             {"percent", 0},
                             {"downloaded_bytes", size},
                             {"total_bytes", size},
                             {"message", "Đang giải nén tệp tin..."},
                             {"current_file", nullptr}}));
  // Of five entries, index 0 and the last are reported.
  EXPECT_EQ(events[3],
            json({{"current_file", "python/"}, {"percent", 20}, {"phase", "extracting"}}));
  // config.json is the fifth entry, 5 of 5 giving 100, just as python/ at index 0 gave 1 of 5,
  // that is 20.
  EXPECT_EQ(events[4],
            json({{"current_file", "config.json"}, {"percent", 100}, {"phase", "extracting"}}));
  EXPECT_EQ(events[5], json({{"phase", "completed"},
                             {"percent", 100},
                             {"downloaded_bytes", size},
                             {"total_bytes", size},
                             {"message", "Thiết lập thành công!"},
                             {"current_file", nullptr}}));
}

// The page reads the payloads as sent: each record's keys in its own order.
TEST_F(DownloadTest, EventsReachThePageWithTheKeysInTheOrderOfTheirRecord) {
  // Compares the raw text of each event. The command's records must keep the phase-first order,
  // while the unpacker's record comes with current_file first.
  const std::string archive = ZipFixture().file("a.txt", "a").bytes();
  serve("small.zip", archive);
  ASSERT_TRUE(download(server.url("small.zip"), "small.zip"));
  std::vector<std::string> texts;
  for (const auto& event : app.events())
    if (event.name == "download-progress") texts.push_back(event.text);
  const std::string size = std::to_string(archive.size());
  const std::string sizes =
      R"("downloaded_bytes":)" + size + R"(,"total_bytes":)" + size + R"(,"message":)";
  EXPECT_THAT(
      texts,
      ElementsAre(R"({"phase":"downloading","percent":0,"downloaded_bytes":0,"total_bytes":0,)"
                  R"("message":"Đang kết nối server...","current_file":null})",
                  R"({"phase":"downloading","percent":100,)" + sizes +
                      R"("Đang tải: 0.0 MB / 0.0 MB","current_file":null})",
                  R"({"phase":"extracting","percent":0,)" + sizes +
                      R"("Đang giải nén tệp tin...","current_file":null})",
                  R"({"current_file":"a.txt","percent":100,"phase":"extracting"})",
                  R"({"phase":"completed","percent":100,)" + sizes +
                      R"("Thiết lập thành công!","current_file":null})"));
}

// Entries at indices 0, 10 and 20 and the last are reported, with percent as (index + 1) of 25:
// index 10 gives 11 × 4 = 44 and index 24 gives 100.
TEST_F(DownloadTest, ReportsEveryTenthEntryOfTwentyFiveBetweenExtractingAndCompleted) {
  ZipFixture fixture;
  for (int i = 0; i < 25; ++i) fixture.file("voice/" + std::to_string(i) + ".wav", "RIFF");
  serve("v.zip", fixture.bytes());
  auto reply = download(server.url("v.zip"), "v.zip");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_THAT(phases(), ElementsAre("downloading", "downloading", "extracting", "unpacking",
                                    "unpacking", "unpacking", "unpacking", "completed"));
  std::vector<std::pair<std::string, int>> reported;
  for (const auto& event : unpacker_events())
    reported.emplace_back(event["current_file"], event["percent"]);
  EXPECT_THAT(reported, ElementsAre(std::pair<std::string, int>{"voice/0.wav", 4},
                                    std::pair<std::string, int>{"voice/10.wav", 44},
                                    std::pair<std::string, int>{"voice/20.wav", 84},
                                    std::pair<std::string, int>{"voice/24.wav", 100}));
}

// An archive with no entries still passes through extracting, but with no entry there is no
// unpacker event, so completed follows directly.
TEST_F(DownloadTest, AnEmptyArchiveCompletesWithoutUnpackerEvents) {
  serve("empty.zip", ZipFixture().bytes());
  auto reply = download(server.url("empty.zip"), "empty.zip");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_THAT(phases(), ElementsAre("downloading", "downloading", "extracting", "completed"));
}

TEST_F(DownloadTest, WithoutAStatedLengthShowsMegabytesSoFarAndNoPercent) {
  // 524,288 bytes come at once, the rest a second later: the chunk after the pause is due.
  std::string archive = ZipFixture().file("big.bin", std::string(524288, 'x')).bytes();
  serve("big.zip", archive);
  // length=none drops the stated length, so after the start no record has a total or a percent.
  // The message shows only the megabytes so far: 524,288 bytes plus the few header bytes round to
  // 0.5 MB.
  auto reply = download(server.url("big.zip", "length=none&split=524288&delay_ms=1000"), "big.zip");
  ASSERT_TRUE(reply) << reply.error();
  auto downloading = phase("downloading");
  ASSERT_GE(downloading.size(), 2u);
  // Index 0 is the start record; from there on no record may state a total.
  for (std::size_t i = 1; i < downloading.size(); ++i) {
    EXPECT_EQ(downloading[i]["total_bytes"], 0);
    EXPECT_EQ(downloading[i]["percent"], 0);
  }
  EXPECT_EQ(downloading.back()["downloaded_bytes"], archive.size());
  EXPECT_EQ(downloading.back()["message"], "Đang tải: 0.5 MB");
  // The entry alone is 524,288 bytes, so its full size on disk shows the chunk after the pause
  // arrived and was kept.
  EXPECT_EQ(read_file(data / "big.bin").size(), 524288u);
}

TEST_F(DownloadTest, TheChunkThatCompletesAStatedLengthIsAlwaysReported) {
  // Exactly 3 MiB on the wire: 112 bytes of headers around the entry.
  std::string archive = ZipFixture().file("big.bin", std::string(3145728 - 112, 'y')).bytes();
  ASSERT_EQ(archive.size(), 3145728u);
  serve("big.zip", archive);
  // The reply pauses 400 ms after its first 1 MiB, so at least one report comes before the end,
  // and the completing chunk must still be the last one reported, at 3145728 / 1048576 = 3.0 MB on
  // both sides.
  auto reply = download(server.url("big.zip", "split=1048576&delay_ms=400"), "big.zip");
  ASSERT_TRUE(reply) << reply.error();
  auto downloading = phase("downloading");
  ASSERT_GE(downloading.size(), 2u);
  EXPECT_EQ(downloading.back()["message"], "Đang tải: 3.0 MB / 3.0 MB");
  EXPECT_EQ(downloading.back()["percent"], 100);
  EXPECT_EQ(downloading.back()["downloaded_bytes"], 3145728);
  EXPECT_EQ(downloading.back()["total_bytes"], 3145728);
  // The pause made one more report, whose numbers agree with each other.
  for (std::size_t i = 1; i + 1 < downloading.size(); ++i) {
    std::uint64_t bytes = downloading[i]["downloaded_bytes"];
    // Percent is the byte fraction times 100 cut to a whole number: 1048576 of 3145728 gives
    // 33.33…, so 33.
    EXPECT_EQ(downloading[i]["percent"], std::uint32_t(double(bytes) / 3145728.0 * 100.0));
    EXPECT_THAT(downloading[i]["message"].get<std::string>(), HasSubstr(" MB / 3.0 MB"));
  }
}

// Without pauses, only the chunk that completes a stated length is reported between start and
// extracting. With length=none no chunk completes a known total, so the second run goes straight
// from its start to extracting.
TEST_F(DownloadTest, AFastReplySendsOnlyTheCompletingChunkAndWithoutLengthNothing) {
  serve("small.zip", ZipFixture().file("a.txt", "a").bytes());
  ASSERT_TRUE(download(server.url("small.zip"), "small.zip"));
  EXPECT_THAT(phases(),
              ElementsAre("downloading", "downloading", "extracting", "unpacking", "completed"));
  ASSERT_TRUE(download(server.url("small.zip", "length=none"), "small.zip"));
  EXPECT_THAT(phases(),
              ElementsAre("downloading", "downloading", "extracting", "unpacking", "completed",
                          "downloading", "extracting", "unpacking", "completed"));
}

// Two redirection shapes: the server's own redirect, and an explicit percent-encoded location
// pointing back to moved.zip on 127.0.0.1. The data folder is cleared between them, so each run
// must produce moved.txt anew.
TEST_F(DownloadTest, FollowsRedirectionsWithin127001) {
  serve("moved.zip", ZipFixture().file("moved.txt", "here").bytes());
  for (const std::string& url :
       {server.url("moved.zip", "redirect=1"),
        server.url("start.zip", "location=" + percent_encode(server.url("moved.zip")))}) {
    fs::remove_all(data);
    auto reply = download(url, "moved.zip");
    ASSERT_TRUE(reply) << url << ": " << reply.error();
    EXPECT_EQ(read_file(data / "moved.txt"), "here");
  }
}

TEST(DownloadLocations, AreTheThreeArchivesAndTheVoiceArchivesOnly) {
  const DownloadLocations locations{
      "https://d.example/rt/python.zip", "https://d.example/m/Sorelvian_Voice_Model.zip",
      "https://d.example/m/text_nor_model.zip", "https://d.example/voices/"};
  const std::pair<std::string, bool> cases[] = {
      {locations.python, true},
      {locations.model, true},
      {locations.text_nor, true},
      {"https://d.example/voices/Sorelvian_comnon_voice_02.zip", true},
      {"https://d.example/voices/giong-mien-nam.zip", true},
      {"", false},
      {locations.voices, false},
      {"https://d.example/voices/.zip", false},
      {"https://d.example/voices/../rt/python.zip", false},
      {"https://d.example/voices/a/b.zip", false},
      {"https://d.example/voices/a.zip?b.zip", false},
      {"https://d.example/voices/a.zip#.zip", false},
      {"https://d.example/voices/a%2fb.zip", false},
      {"https://d.example/voices/a.ZIP", false},
      {"https://d.example/voices/a.tar", false},
      {locations.python + "?x", false},
      {"https://d.example/rt/python.zip/", false},
      {"https://other.example/rt/python.zip", false},
      {"https://d.example.other.example/voices/a.zip", false},
  };
  for (const auto& [url, accepted] : cases)
    EXPECT_EQ(is_download_location(locations, url), accepted) << url;
  // A build without a voice folder takes no voice archive.
  EXPECT_FALSE(
      is_download_location({"https://d/p.zip", "https://d/m.zip", "https://d/t.zip", ""}, "a.zip"));
}

// The program runs the interpreter that the runtime archive holds: a page that names an
// archive of its own is refused before the start event, and nothing is fetched.
TEST_F(DownloadTest, TheCommandRefusesAnAddressThatIsNotTheProgramsOwn) {
  serve("python.zip", ZipFixture().file("python/python", "#!/bin/sh\n").bytes());
  const std::string url = server.url("python.zip");
  // The command is invoked by name here, because the check against the program's own locations
  // sits in the command, and the archive server's address is never one of them.
  auto reply = app.invoke("download_dependency", {{"url", url}, {"targetName", "python.zip"}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Địa chỉ tải xuống không được phép: \"" + url +
                               "\" (chỉ nhận các địa chỉ tải xuống của chương trình)");
  EXPECT_THAT(progress(), SizeIs(0));
  EXPECT_FALSE(fs::exists(data / "python"));
}

// Other schemes would read the machine's own files (file) or push chosen bytes into a local
// port (gopher, dict), and plain http may reach nothing but 127.0.0.1 itself. Each is refused
// before anything is sent or written: the served archive is never fetched.
TEST_F(DownloadTest, RefusesAddressesOtherThanHttpsAndHttpTo127001BeforeAnything) {
  serve("python.zip", ZipFixture().file("a.txt", "a").bytes());
  const std::string port = std::to_string(server.port());
  const std::string urls[] = {
      "file://" + (served / "python.zip").string(),
      "gopher://127.0.0.1:" + port + "/_python.zip",
      "dict://127.0.0.1:" + port + "/d:python.zip",
      "ftp://127.0.0.1:9/python.zip",
      "http://localhost:" + port + "/python.zip",
      "HTTP://LOCALHOST:" + port + "/python.zip",
      "http://127.0.0.2:" + port + "/python.zip",
      "http://[::1]:" + port + "/python.zip",
      "http://127.0.0.1@localhost:" + port + "/python.zip",
  };
  for (const auto& url : urls) {
    auto reply = download(url, "python.zip");
    ASSERT_FALSE(reply) << url;
    // The error quotes the address exactly as given and ends with the shared allowed-sources text.
    EXPECT_EQ(reply.error(),
              "Địa chỉ tải xuống không được phép: \"" + url + "\" " + kAllowedSources);
  }
  EXPECT_THAT(progress(), ::testing::IsEmpty());
  // The local data folder itself is never created, so the refusal comes before the target is even
  // prepared.
  EXPECT_FALSE(fs::exists(data));
}

// A redirection is held to the same rule before it is followed; the text names the address
// it leads to, resolved.
TEST_F(DownloadTest, RefusesARedirectionOutOfTheRuleAndLeavesNoArchive) {
  serve("python.zip", ZipFixture().file("a.txt", "a").bytes());
  const std::string port = std::to_string(server.port());
  const std::string other_host = "http://localhost:" + port + "/python.zip";
  const std::pair<std::string, std::string> cases[] = {
      {"file://" + (served / "python.zip").string(), "file://" + (served / "python.zip").string()},
      {"gopher://127.0.0.1:" + port + "/_python.zip",
       "gopher://127.0.0.1:" + port + "/_python.zip"},
      {"dict://127.0.0.1:" + port + "/d:python.zip", "dict://127.0.0.1:" + port + "/d:python.zip"},
      {other_host, other_host},
      {"//localhost:" + port + "/python.zip", other_host},
      {"http://127.0.0.2:" + port + "/python.zip", "http://127.0.0.2:" + port + "/python.zip"},
  };
  // The app's recorded events pile up across the loop, so seen marks where the current case
  // begins. Each refused redirection must add exactly the start event and one error.
  std::size_t seen = 0;
  for (const auto& [location, target] : cases) {
    auto reply =
        download(server.url("start.zip", "location=" + percent_encode(location)), "python.zip");
    ASSERT_FALSE(reply) << location;
    EXPECT_EQ(reply.error(), "Server chuyển hướng tới địa chỉ không được phép: \"" + target +
                                 "\" " + kAllowedSources);
    auto events = progress();
    ASSERT_EQ(events.size(), seen + 2) << location;
    EXPECT_EQ(events[seen], kStart);
    EXPECT_EQ(events.back(), error_event(reply.error()));
    seen = events.size();
    EXPECT_FALSE(fs::exists(data / "python.zip"));
    EXPECT_FALSE(fs::exists(data / "a.txt"));
  }
}

// 25 bytes of text download fine and then fail to open as a zip. The error event keeps the
// downloaded count of 25 with percent 0, and its message puts a prefix before the text the command
// returns.
TEST_F(DownloadTest, ACorruptArchiveSendsExtractingThenErrorAndIsDeleted) {
  serve("bad.zip", "this is not a zip archive");
  auto reply = download(server.url("bad.zip"), "bad.zip");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Không thể đọc file zip: Not a zip archive");
  EXPECT_THAT(phases(), ElementsAre("downloading", "downloading", "extracting", "error"));
  auto error = phase("error").at(0);
  EXPECT_EQ(error["message"], "Giải nén thất bại: Không thể đọc file zip: Not a zip archive");
  EXPECT_EQ(error["percent"], 0);
  EXPECT_EQ(error["downloaded_bytes"], 25);
  EXPECT_FALSE(fs::exists(data / "bad.zip"));
}

// A peer that stops or breaks off mid-way ends the download with libcurl's cause, an "error"
// event and no partial archive; so does one that never answers.
TEST_F(DownloadTest, AStalledOrBrokenDownloadEndsWithAnErrorAndRemovesThePartialArchive) {
  std::string archive = ZipFixture().file("big.bin", std::string(200000, 'z')).bytes();
  serve("cut.zip", archive);
  // Each query makes the server fail in a different way, and each expected message is libcurl's
  // text behind the command's prefix. stall=1 fails before any response, so no total is known yet.
  const std::pair<std::string, std::string> cases[] = {
      {"cut=100000", "Lỗi khi tải dữ liệu: Transferred a partial file"},
      {"stop=1000", "Lỗi khi tải dữ liệu: Timeout was reached"},
      {"reset=1000", "Lỗi khi tải dữ liệu: Failure when receiving data from the peer"},
      {"stall=1", "Yêu cầu tải xuống thất bại: error sending request for url (" +
                      server.url("cut.zip", "stall=1") + ")"},
  };
  for (const auto& [query, message] : cases) {
    // The short stall limit keeps the wait for a silent peer to about a second instead of the
    // command's usual limit.
    auto reply = download_with_short_stall_limit(server.url("cut.zip", query), "cut.zip");
    ASSERT_FALSE(reply) << query;
    EXPECT_EQ(reply.error(), message);
    auto last = progress().back();
    EXPECT_EQ(last["phase"], "error") << query;
    EXPECT_EQ(last["message"], message);
    // total_bytes holds the stated length once headers arrived before the failure; stall=1 never
    // got that far.
    EXPECT_EQ(last["total_bytes"], query == "stall=1" ? 0 : archive.size());
    EXPECT_THAT(phase("extracting"), ::testing::IsEmpty());
    EXPECT_FALSE(fs::exists(data / "cut.zip")) << query;
  }
  // A clean download from the same server afterwards shows that the failures left nothing that
  // blocks a later attempt.
  ASSERT_TRUE(download(server.url("cut.zip"), "cut.zip"));
  EXPECT_EQ(read_file(data / "big.bin").size(), 200000u);
}

// A disk that fills up while the archive arrives: "No space left on device", and the partial
// archive is gone, so the space is free again. No event ever counted bytes that the disk had
// not taken: the archive is gathered before it is written, yet each event follows the write.
TEST_F(DownloadTest, AFullDiskFailsTheWriteAndRemovesThePartialArchive) {
  // 3 MiB of content against a 1 MiB disk, so the write has to fail partway.
  serve("big.zip", ZipFixture().file("big.bin", std::string(3 << 20, 'x')).bytes());
  const std::string url = server.url("big.zip");
  const fs::path mount_point = app.home().root() / "small";
  fs::create_directories(mount_point);
  // The child's own program keeps its local data folder on the small disk. It reports the
  // failure, the last event's phase and what is left on the disk.
  auto report = testing::run_on_private_tmpfs(mount_point, 1 << 20, [&] {
    TestApp inner;
    const fs::path inner_data = inner.home().data_dir() / inner.app().identifier();
    fs::create_directories(inner_data.parent_path());
    // The inner app's data folder becomes a symlink to the mount point, so all it writes there
    // lands on the small disk.
    fs::create_directory_symlink(mount_point, inner_data);
    auto reply = download_in(inner, url, "big.zip");
    std::string failure = reply ? "no failure" : reply.error();
    // The temporary path differs on every run, so it is replaced with {data} to keep the expected
    // text fixed.
    if (auto at = failure.find(inner_data.string()); at != std::string::npos)
      failure.replace(at, inner_data.string().size(), "{data}");
    std::string last_phase;
    std::uint64_t most_counted = 0;
    for (const auto& event : inner.events()) {
      if (event.name != "download-progress") continue;
      last_phase = event.payload["phase"];
      most_counted = std::max(most_counted, event.payload["downloaded_bytes"].get<std::uint64_t>());
    }
    return failure + "\n" + last_phase + "\n" +
           std::to_string(testing::tree_of(mount_point).size()) + " left\n" +
           (most_counted <= (1u << 20) ? "counted within the disk" : "counted beyond the disk");
  });
  // Where no private tmpfs can be set up, the test is skipped rather than failed.
  if (!report && report.error().starts_with("no private tmpfs")) GTEST_SKIP() << report.error();
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(*report,
            "Lỗi ghi file: {data}/big.zip: No space left on device\nerror\n0 left\n"
            "counted within the disk");
}

// Each case fails before any body arrives: a 404, a refused connection to port 9, a string that is
// not a URL, and a host and port with no scheme, which is refused as an unsupported protocol
// rather than guessed as http.
TEST_F(DownloadTest, FailuresBeforeTheBodySendTheStartAndAnErrorAndCreateNoArchive) {
  const std::string refused = "http://127.0.0.1:9/python.zip";
  const std::string schemeless = server.url("missing.zip").substr(std::string("http://").size());
  const std::pair<std::string, std::string> cases[] = {
      {server.url("missing.zip"), "Server trả mã lỗi: 404 Not Found"},
      {refused, "Yêu cầu tải xuống thất bại: error sending request for url (" + refused + ")"},
      {"not a url",
       "Yêu cầu tải xuống thất bại: error sending request for url (not a url): URL using "
       "bad/illegal format or missing URL"},
      // Without a scheme libcurl would guess http, to any host; what cannot be read here may
      // only be spoken as https.
      {schemeless, "Yêu cầu tải xuống thất bại: error sending request for url (" + schemeless +
                       "): Unsupported protocol"},
  };
  std::size_t seen = 0;
  for (const auto& [url, message] : cases) {
    auto reply = download(url, "python.zip");
    ASSERT_FALSE(reply) << url;
    EXPECT_EQ(reply.error(), message);
    auto events = progress();
    ASSERT_EQ(events.size(), seen + 2) << url;
    EXPECT_EQ(events[seen], kStart);
    EXPECT_EQ(events.back(), error_event(message));
    seen = events.size();
    EXPECT_FALSE(fs::exists(data / "python.zip"));
  }
}

// Each name would step out of the data folder or name no plain file: a parent step, a subfolder
// with either slash, an absolute path, the two dot names and the empty name.
TEST_F(DownloadTest, ATargetNameThatIsNotAPlainFileNameWritesNothing) {
  serve("python.zip", ZipFixture().file("a.txt", "a").bytes());
  const std::vector<std::string> names = {
      "../python.zip", "sub/python.zip", "/tmp/python.zip", ".", "..", "", "sub\\python.zip"};
  for (const auto& name : names) {
    auto reply = download(server.url("python.zip"), name);
    ASSERT_FALSE(reply) << name;
    EXPECT_EQ(reply.error(), "Tên tệp tải xuống không hợp lệ: \"" + name +
                                 "\" (chỉ được là tên tệp, không chứa thư mục)");
  }
  // A NUL is refused where the arguments are taken, as in every path the page sends.
  auto reply = app.invoke("download_dependency", {{"url", server.url("python.zip")},
                                                  {"targetName", std::string("py\0thon.zip", 11)}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(),
            "Tham số `targetName` của lệnh `download_dependency` không hợp lệ: đường dẫn chứa ký "
            "tự NUL");
  // None of the refusals sent an event, created the data folder or wrote beside it.
  EXPECT_THAT(progress(), ::testing::IsEmpty());
  EXPECT_FALSE(fs::exists(data));
  EXPECT_FALSE(fs::exists(app.home().data_dir() / "python.zip"));
}

// The project's own build script writes the real archives into the served folder. Once all four
// are downloaded, the model and voice checks pass, and the interpreter from the runtime archive
// runs with http.server and wave importable.
TEST_F(DownloadTest, TheBuiltDependencyArchivesInstallWhatDiscoveryAndTheChecksLookFor) {
  auto built =
      run_captured(testing::helper_python(),
                   {SORELVIAN_SOURCE_DIR "/tools/build_archives.py", "--out", served.string()});
  ASSERT_TRUE(built) << built.error();
  ASSERT_TRUE(built->status.success()) << built->stderr_text;
  for (const char* name : {"python.zip", "Sorelvian_Voice_Model.zip", "text_nor_model.zip",
                           "Sorelvian_central_voice_01.zip"}) {
    auto reply = download(server.url(name), name);
    ASSERT_TRUE(reply) << name << ": " << reply.error();
  }
  EXPECT_TRUE(base_model_installed(data));
  EXPECT_TRUE(text_norm_model_installed(data));
  EXPECT_TRUE(voice_installed("Sorelvian_comnon_voice_01", data));
  EXPECT_TRUE(voice_installed("Sorelvian_central_voice_01", data));

  // Discovery, given an empty second argument, finds the interpreter unpacked under the local data
  // folder.
  auto python = find_python(app.app(), "");
  EXPECT_EQ(python, data / "python" / "python");
  auto ran = run_captured(python, {"-c", "import http.server, wave; print('ready')"});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->stdout_text, "ready\n");
}

}  // namespace
}  // namespace sorelvian
