/*
 * Drives run_synthesis against a FakeServer that answers POST /synthesize with a scripted reply.
 * Each test then checks the returned SynthesisResult, the request the server received, the
 * tts-progress payloads sent to the app and the files left in the job folder. The SynthesisTest
 * fixture gives each test a fresh temporary home, a SpeechApp handle and an Audio folder, while
 * stream_reply turns chunk strings into an event-stream reply and merged_in plants the file a
 * finished server leaves. Parameterised suites cover the failure outcomes, the followed-file mp3
 * conversion, the exact request body and the rounding of elapsed time.
 */
#include "speech/synthesis/synthesis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>

#include "fake_server.h"
#include "platform/process.h"
#include "speech_app.h"
#include "temp_home.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using testing::FakeServer;
using ::testing::IsEmpty;
using testing::read_file;
using testing::sse_block;
using testing::write_file;

// A reply that streams these chunks.
json stream_reply(std::vector<std::string> chunks, bool cut = false, int delay_ms_last = 0) {
  // Only the last chunk can carry a delay_ms, and only when delay_ms_last is nonzero; chunks
  // {"a","b"} with 600000 give [{data:a},{data:b,delay_ms:600000}], and a single chunk is itself
  // the delayed one.
  json list = json::array();
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    json chunk = {{"data", chunks[i]}};
    if (i + 1 == chunks.size() && delay_ms_last) chunk["delay_ms"] = delay_ms_last;
    list.push_back(chunk);
  }
  // The cut flag goes into the reply unchanged; the StreamCut case below sets it, and the run then
  // fails with the partial-file error.
  return {{"status", 200},
          {"headers", {{"Content-Type", "text/event-stream"}}},
          {"chunks", list},
          {"cut", cut}};
}

// A job still in planning whose values differ from the argument defaults (speaker 02, pitch -3,
// emotion 20, file name Bai_1.wav), so the tests can tell stored values from arguments. Its
// upper-case format and its pause key both change on the first rewrite.
const std::string kScheduledConfig = R"({
  "emotion": 20,
  "emphasis": 5,
  "file_name": "Bai_1.wav",
  "format": "WAV",
  "pause": 40,
  "pitch": -3,
  "process": 0,
  "rate": 1,
  "speaker": "Sorelvian_comnon_voice_02",
  "status": "planning",
  "status_log": ""
})";

class SynthesisTest : public ::testing::Test {
 protected:
  testing::TempHome home;
  testing::SpeechApp app;
  // Members initialise in declaration order, so home is built before out reads its root.
  fs::path out = home.root() / "Audio";

  // A merged file as the server leaves it.
  fs::path merged_in(const fs::path& folder, const std::string& bytes = "RIFF-merged") {
    // The server's merged name is output_ plus the folder name plus .wav. For folder
    // 2025-03-08_Audio_1 that is output_2025-03-08_Audio_1.wav, which a finished run renames to
    // 2025-03-08_Audio_1.wav.
    auto path = folder / ("output_" + folder.filename().string() + ".wav");
    write_file(path, bytes);
    return path;
  }

  // Points run_synthesis at the fake server's /synthesize URL with a 30-second default time-out;
  // the time-out cases pass shorter ones.
  Result<SynthesisResult> run(const FakeServer& server, const SynthesisArgs& args,
                              std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return run_synthesis(args, app.handle(), {server.url("/synthesize"), timeout});
  }

  // The server answers one POST /synthesize with this reply and keeps its own files under
  // home/server.
  FakeServer server_with(const json& reply) {
    return FakeServer({{"POST /synthesize", {reply}}}, home.root() / "server");
  }
};

// With no output_dir, the job folder appears only in the paths of the paragraph and done events,
// yet the audio, config.json and metadata.json all land in it.
TEST_F(SynthesisTest, DirectSynthesisLearnsTheJobFolderAndRenamesTheMergedWav) {
  const fs::path job = out / "2025-03-08_Audio_1";
  const fs::path merged = merged_in(job);
  const json events[] = {{{"event", "progress"}, {"percent", 10}, {"message", "Đang chuẩn bị"}},
                         {{"event", "paragraph"},
                          {"path", (job / "output_paragraph_001.wav").string()},
                          {"message", "Đoạn 1"}},
                         {{"event", "progress"}, {"percent", 60}, {"message", "Đang đọc"}},
                         {{"event", "done"}, {"merged_path", merged.string()}}};
  // The first two events share one chunk, so a single chunk may hold several SSE blocks and each
  // must still be emitted.
  auto server = server_with(stream_reply(
      {sse_block(events[0]) + sse_block(events[1]), sse_block(events[2]), sse_block(events[3])}));

  auto result = run(server, {.text = "Xin chào Việt Nam"});

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->status, "ok");
  EXPECT_EQ(result->audio_path, (job / "2025-03-08_Audio_1.wav").string());
  EXPECT_EQ(result->source, "server");
  ASSERT_TRUE(result->elapsed_sec.has_value());
  EXPECT_GE(*result->elapsed_sec, 0.0);
  // to_json writes the keys in the order status, audio_path, elapsed_sec, source. The expected
  // string is built from the result's own values, so only key order and spelling are under test.
  EXPECT_EQ(to_json(*result).dump(), R"({"status":"ok","audio_path":)" +
                                         json(*result->audio_path).dump() + R"(,"elapsed_sec":)" +
                                         json(*result->elapsed_sec).dump() +
                                         R"(,"source":"server"})");

  // No first event without an output folder: exactly the server's objects reach the page.
  std::vector<json> progress = app.payloads("tts-progress");
  EXPECT_THAT(progress, ElementsAre(events[0], events[1], events[2], events[3]));

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The request carries the test token as a bearer token, alongside a JSON content type.
  EXPECT_EQ(requests[0].headers["authorization"], std::string("Bearer ") + testing::kTestToken);
  EXPECT_EQ(requests[0].headers["content-type"], "application/json");
  // Keys come sorted and only those that are set: with no output_dir, rate or pitch the body has
  // no output_dir, speed or pitch, and the speaker falls back to Sorelvian_comnon_voice_01.
  EXPECT_EQ(requests[0].body,
            R"({"clear_cache":false,"skip_llm":false,"speaker":"Sorelvian_comnon_voice_01",)"
            R"("text":"Xin chào Việt Nam"})");

  // The merged file is moved rather than copied: its bytes sit under the new name and the old name
  // is gone.
  EXPECT_FALSE(fs::exists(merged));
  EXPECT_EQ(read_file(job / "2025-03-08_Audio_1.wav"), "RIFF-merged");
  // Defaults for a direct run: emotion 50, emphasis 0, pitch 0.0, rate 1.0, process 100 and status
  // generated, written with sorted keys and a two-space indent.
  EXPECT_EQ(read_file(job / "config.json"), R"({
  "emotion": 50,
  "emphasis": 0,
  "file_name": "2025-03-08_Audio_1.wav",
  "format": "wav",
  "pitch": 0.0,
  "process": 100,
  "rate": 1.0,
  "speaker": "Sorelvian_comnon_voice_01",
  "status": "generated",
  "status_log": "Hoàn thành"
})");
  // metadata.json records only the format, speaker and text actually used.
  EXPECT_EQ(read_file(job / "metadata.json"), R"({
  "format": "wav",
  "speaker": "Sorelvian_comnon_voice_01",
  "text": "Xin chào Việt Nam"
})");
}

// An existing config.json makes output_dir a scheduled job. The stored text_input.txt replaces the
// blank argument text, and the stored speaker, pitch and rate go into the request.
TEST_F(SynthesisTest, AScheduledJobTakesItsStoredSettingsAndText) {
  const fs::path job = out / "2025-03-08_Audio_2";
  write_file(job / "config.json", kScheduledConfig);
  write_file(job / "text_input.txt", "Bài đọc số 1\nhai dòng");
  const fs::path merged = merged_in(job);
  auto server = server_with(
      stream_reply({sse_block({{"event", "progress"}, {"percent", 40}, {"message", "Đang đọc"}}),
                    sse_block({{"event", "done"}, {"merged_path", merged.string()}})}));

  // A blank text is fine when the job's own text stands in for it; emotion and the speaker
  // of the arguments give way to the stored ones only when those are usable.
  auto result =
      run(server, {.text = "   ", .speaker = "ignored", .output_dir = job.string(), .emotion = 70});

  ASSERT_TRUE(result) << result.error();
  // The audio takes the stored file_name Bai_1.wav rather than the folder's name.
  EXPECT_EQ(result->audio_path, (job / "Bai_1.wav").string());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Re-dumping the parsed body gives the same string, so the body is compact JSON with sorted
  // keys.
  EXPECT_EQ(requests[0].body, json::parse(requests[0].body).dump());
  // Stored rate 1 is sent as speed 1.0 and pitch -3 as -3.0; the speaker comes from the config
  // even though the argument gave one.
  EXPECT_EQ(json::parse(requests[0].body), json({{"clear_cache", false},
                                                 {"output_dir", job.string()},
                                                 {"pitch", -3.0},
                                                 {"skip_llm", false},
                                                 {"speaker", "Sorelvian_comnon_voice_02"},
                                                 {"speed", 1.0},
                                                 {"text", "Bài đọc số 1\nhai dòng"}}));
  // The parsed comparison treats 1 and 1.0 as equal, so the raw text is checked for a
  // floating-point speed.
  EXPECT_NE(requests[0].body.find(R"("speed":1.0)"), std::string::npos);

  auto progress = app.payloads("tts-progress");
  // Three payloads arrive: the run's own first event, then the server's progress and done.
  ASSERT_EQ(progress.size(), 3u);
  // When the output folder is known before the request, the run itself emits a first event at 0
  // percent with that folder as its path.
  EXPECT_EQ(progress[0], json({{"event", "progress"},
                               {"percent", 0},
                               {"message", "Đang kết nối server..."},
                               {"path", job.string()}}));
  // The stored emotion of 20 is an integer and wins; the first rewrite drops "pause".
  EXPECT_EQ(read_file(job / "config.json"), R"({
  "emotion": 20,
  "emphasis": 5,
  "file_name": "Bai_1.wav",
  "format": "wav",
  "pitch": -3.0,
  "process": 100,
  "rate": 1.0,
  "speaker": "Sorelvian_comnon_voice_02",
  "status": "generated",
  "status_log": "Hoàn thành"
})");
  // The metadata takes the stored speaker and text, not the arguments' ones.
  EXPECT_EQ(read_file(job / "metadata.json"), R"({
  "format": "wav",
  "speaker": "Sorelvian_comnon_voice_02",
  "text": "Bài đọc số 1\nhai dòng"
})");
}

// A stored value counts only when it is of the right JSON kind: a numeric speaker and a fractional
// emotion are ignored, while the integer rate 2 is used.
TEST_F(SynthesisTest, StoredValuesOfTheWrongKindLeaveTheArguments) {
  const fs::path job = out / "job";
  write_file(job / "config.json",
             R"({"speaker": 7, "emotion": 50.5, "emphasis": 4294967298, "rate": 2})");
  auto server = server_with(
      stream_reply({sse_block({{"event", "progress"}, {"percent", 1}, {"message", "m"}})}));

  auto result = run(
      server,
      {.text = "a", .speaker = "mine", .output_dir = job.string(), .emotion = 70, .emphasis = 9});

  // The stream ends without a done event, so the run fails; the request has still been sent and
  // the config rewritten.
  ASSERT_FALSE(result);
  EXPECT_EQ(json::parse(server.requests()[0].body)["speaker"], "mine");
  // Stored rate 2 is an integer, yet it is sent as the floating speed 2.0.
  EXPECT_EQ(json::parse(server.requests()[0].body)["speed"], 2.0);
  // 50.5 is no integer; 4294967298 keeps its low 32 bits, 2.
  auto config = json::parse(read_file(job / "config.json"));
  EXPECT_EQ(config["emotion"], 70);
  // 4294967298 is 4294967296 + 2, so dropping everything above 32 bits leaves 2.
  EXPECT_EQ(config["emphasis"], 2);
}

// A job folder is a file on disk that anything may have written: a stored name that climbs
// out and a format the program does not make give way to the arguments, and the audio stays
// in the job folder.
TEST_F(SynthesisTest, AStoredNameThatWouldLeaveTheJobFolderGivesWayToTheArguments) {
  const fs::path job = out / "2025-03-08_Audio_4";
  // From job, ../../escape.wav reaches home/escape.wav, which is out.parent_path() / escape.wav;
  // this file stands there to show it is never overwritten.
  write_file(out.parent_path() / "escape.wav", "someone else's file");
  write_file(job / "config.json",
             R"({"status": "planning", "file_name": "../../escape.wav", "format": "exe"})");
  const fs::path merged = merged_in(job);
  auto server =
      server_with(stream_reply({sse_block({{"event", "done"}, {"merged_path", merged.string()}})}));

  auto result = run(server, {.text = "a", .output_dir = job.string(), .output_format = "wav"});

  ASSERT_TRUE(result) << result.error();
  // The name falls back to the folder name plus the argument format.
  EXPECT_EQ(result->audio_path, (job / "2025-03-08_Audio_4.wav").string());
  EXPECT_EQ(read_file(job / "2025-03-08_Audio_4.wav"), "RIFF-merged");
  // The file outside the job folder keeps its original bytes.
  EXPECT_EQ(read_file(out.parent_path() / "escape.wav"), "someone else's file");
  auto config = json::parse(read_file(job / "config.json"));
  EXPECT_EQ(config["file_name"], "2025-03-08_Audio_4.wav");
  EXPECT_EQ(config["format"], "wav");
}

// The bytes ahead of the brace make the config unparsable, so the speaker argument stands while
// text_input.txt is still read.
TEST_F(SynthesisTest, AnInvalidConfigOverridesNothingButTheTextIsStillRead) {
  const fs::path job = out / "job";
  write_file(job / "config.json", "\xEF\xBB\xBF{\"speaker\": \"stored\"}");
  write_file(job / "text_input.txt", "văn bản đã lưu");
  // An empty stream fails the run; only the body of the request it sent is checked.
  auto server = server_with(stream_reply({}));

  (void)run(server, {.text = "a", .speaker = "mine", .output_dir = job.string()});

  auto body = json::parse(server.requests()[0].body);
  EXPECT_EQ(body["speaker"], "mine");
  EXPECT_EQ(body["text"], "văn bản đã lưu");
}

// A folder with no config.json is not a job. Its text_input.txt is ignored, no config is written
// there, and the job folder is learnt from the server's events as in a direct run.
TEST_F(SynthesisTest, AnOutputFolderWithoutConfigIsNoJobAndItsTextIsNotRead) {
  write_file(out / "text_input.txt", "không được đọc");
  const fs::path job = out / "2025-03-08_Audio_3";
  const fs::path merged = merged_in(job);
  auto server = server_with(stream_reply(
      {sse_block({{"event", "progress"}, {"percent", 5}, {"message", "a"}}),
       sse_block({{"event", "segment"}, {"path", (job / "output_seg" / "s1.wav").string()}}),
       sse_block({{"event", "done"}, {"merged_path", merged.string()}})}));

  auto result = run(server, {.text = "lời của trang", .output_dir = out.string()});

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(json::parse(server.requests()[0].body)["text"], "lời của trang");
  EXPECT_EQ(json::parse(server.requests()[0].body)["output_dir"], out.string());
  EXPECT_FALSE(fs::exists(out / "config.json"));
  // The first payload carries the output_dir as given, even though the audio ends up in a
  // subfolder.
  EXPECT_EQ(app.payloads("tts-progress").front()["path"], out.string());
  // The config goes into the folder learnt from the events.
  EXPECT_EQ(json::parse(read_file(job / "config.json"))["status"], "generated");
}

// A text made only of whitespace, including the ideographic space, is rejected before any event,
// request or config write.
TEST_F(SynthesisTest, ABlankTextFailsBeforeAnythingIsWrittenOrSent) {
  const fs::path job = out / "job";
  write_file(job / "config.json", kScheduledConfig);
  auto server = server_with(stream_reply({}));

  auto result = run(server, {.text = " \t\n\u3000", .output_dir = job.string()});

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Nội dung văn bản trống");
  EXPECT_THAT(server.requests(), IsEmpty());
  EXPECT_THAT(app.events(), IsEmpty());
  // The config stays byte for byte unchanged, so its status is still planning.
  EXPECT_EQ(read_file(job / "config.json"), kScheduledConfig);
}

// One outcome that ends a scheduled run short of its audio. name labels the instance, error is the
// run's error text, and timeout is handed to run.
struct FailureCase {
  std::string name;
  json reply;
  std::string error;
  // The scheduled job's status text afterwards; its status is "failed".
  std::string status_log;
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

class SynthesisFailures : public SynthesisTest,
                          public ::testing::WithParamInterface<FailureCase> {};

// Whatever ends a run short of its audio, the job says so, and the segments that only a
// finished run would have merged do not stay on the disk.
TEST_P(SynthesisFailures, FailWithTheirTextRecordedAsFailedWithoutWorkingFiles) {
  const fs::path job = out / "job";
  write_file(job / "config.json", kScheduledConfig);
  write_file(job / "text_input.txt", "a");
  // Working files of a half-done run: a segment under output_segments and a paragraph wav, both
  // expected to be gone after the failure.
  write_file(job / "output_segments" / "output_p001_s001.wav", "RIFF");
  write_file(job / "output_paragraph_001.wav", "RIFF");
  auto server = server_with(GetParam().reply);

  auto result = run(server, {.text = "a", .output_dir = job.string()}, GetParam().timeout);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), GetParam().error);
  // The status is failed with the case's status_log, and the stored speaker stays, so the config
  // is updated rather than reset.
  auto config = json::parse(read_file(job / "config.json"));
  EXPECT_EQ(config["status"], "failed");
  EXPECT_EQ(config["status_log"], GetParam().status_log);
  EXPECT_EQ(config["speaker"], "Sorelvian_comnon_voice_02");
  // The tree lists each file with its size. Only config.json and the one-byte text_input.txt
  // remain, so output_segments and the paragraph wav have been removed.
  EXPECT_THAT(testing::tree_of(job),
              ElementsAre("config.json " + std::to_string(fs::file_size(job / "config.json")),
                          "text_input.txt 1"));
}

// A pause of the stand-in server far longer than any time-out here.
constexpr int kNeverInTime = 600'000;

// A progress block at 42 percent, shared by several cases.
const std::string kProgress =
    sse_block({{"event", "progress"}, {"percent", 42}, {"message", "Đang đọc câu 2"}});

// The status log equals the error text except for error events, where it holds the message alone
// without the Server error: prefix. Status 599 has no reason phrase and shows <unknown status
// code>.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, SynthesisFailures,
    ::testing::Values(
        FailureCase{"NotSuccess",
                    {{"status", 503}, {"body", "máy bận"}},
                    "Server trả 503 Service Unavailable: máy bận",
                    "Server trả 503 Service Unavailable: máy bận"},
        FailureCase{"UnknownStatus",
                    {{"status", 599}, {"body", ""}},
                    "Server trả 599 <unknown status code>: ",
                    "Server trả 599 <unknown status code>: "},
        FailureCase{
            "ErrorEvent",
            stream_reply({kProgress + sse_block({{"event", "error"}, {"message", "Hết bộ nhớ"}}) +
                          kProgress}),
            "Server error: Hết bộ nhớ", "Hết bộ nhớ"},
        FailureCase{"ErrorEventWithEmptyMessage",
                    stream_reply({sse_block({{"event", "error"}, {"message", ""}})}),
                    "Server error: ", ""},
        FailureCase{"DoneWithoutMergedPath",
                    stream_reply({kProgress, sse_block({{"event", "done"}})}),
                    "Server không trả audio path", "Server không trả audio path"},
        FailureCase{"EndWithoutDone", stream_reply({kProgress}), "Server không trả audio path",
                    "Server không trả audio path"},
        // The later states of one percent come within moments and wait; the end still wins.
        FailureCase{
            "EndAfterManyStatesOfOnePercent",
            stream_reply(
                {kProgress + kProgress,
                 sse_block({{"event", "progress"}, {"percent", 42}, {"message", "câu 3"}}),
                 sse_block({{"event", "progress"}, {"percent", 42}, {"message", "câu 4"}})}),
            "Server không trả audio path", "Server không trả audio path"},
        FailureCase{"StreamCut", stream_reply({kProgress, "data: {\"ev"}, true),
                    "SSE stream lỗi: Transferred a partial file",
                    "SSE stream lỗi: Transferred a partial file"},
        // The first progress has come and gone long before the time-out, which comes long
        // before the next chunk.
        FailureCase{"TimeOutWhileStreaming",
                    stream_reply({kProgress, kProgress}, false, kNeverInTime),
                    "SSE stream lỗi: Timeout was reached", "SSE stream lỗi: Timeout was reached",
                    std::chrono::seconds(5)},
        FailureCase{"TimeOutBeforeTheFirstChunk", stream_reply({kProgress}, false, kNeverInTime),
                    "SSE stream lỗi: Timeout was reached", "SSE stream lỗi: Timeout was reached",
                    std::chrono::milliseconds(700)}),
    [](const auto& info) { return info.param.name; });

// Port 9 on the loopback address has no listener here, so the request fails before any response
// and the error quotes the URL.
TEST_F(SynthesisTest, NoServerListeningFailsTheRequest) {
  const std::string url = "http://127.0.0.1:9/synthesize";
  auto result = run_synthesis({.text = "a"}, app.handle(), {url, std::chrono::seconds(2)});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "HTTP request thất bại: error sending request for url (" + url + ")");
}

TEST_F(SynthesisTest, AMergedPathThatNamesNoFileIsReturnedAsItIs) {
  const fs::path job = out / "job";
  write_file(job / "config.json", kScheduledConfig);
  const std::string missing = (job / "output_gone.wav").string();
  auto server = server_with(
      stream_reply({kProgress, sse_block({{"event", "done"}, {"merged_path", missing}})}));

  auto result = run(server, {.text = "a", .output_dir = job.string()});

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->audio_path, missing);
  EXPECT_FALSE(fs::exists(job / "metadata.json"));
  // The status stays at generating, the value written while the run was under way.
  EXPECT_EQ(json::parse(read_file(job / "config.json"))["status"], "generating");
}

// A mono 16-bit PCM WAV file of `frames` samples, each `sample`.
std::string pcm_wav(std::uint32_t frames, std::int16_t sample) {
  // Writes a 32-bit value as four bytes, low byte first.
  auto u32 = [](std::uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  // The RIFF size is 36 plus the data bytes, the sample rate is 22050 and the byte rate 44100
  // (22050 samples times 2 bytes). For 22050 frames the data chunk is 44100 bytes, one second of
  // audio.
  std::string wav = "RIFF" + u32(36 + 2 * frames) + "WAVEfmt " + u32(16) +
                    std::string("\x01\x00\x01\x00", 4) + u32(22050) + u32(44100) +
                    std::string("\x02\x00\x10\x00", 4) + "data" + u32(2 * frames);
  // Each sample takes two bytes, low byte first.
  for (std::uint32_t i = 0; i < frames; ++i)
    wav += {char(sample & 0xff), char((sample >> 8) & 0xff)};
  return wav;
}

struct FollowedFileCase {
  std::string name;
  // What lies where the server writes its merged file while it speaks.
  std::string working;
};

class FollowedFile : public SynthesisTest,
                     public ::testing::WithParamInterface<FollowedFileCase> {};

// The conversion begun on the file that is being written counts only when "done" names that
// very file: another one's audio never reaches the output.
TEST_P(FollowedFile, ThatIsNotTheMergedFileGivesWayToTheMergedFilesConversion) {
  const fs::path job = out / "2025-03-08_Audio_7";
  // The server's merged name plus .part; its bytes differ from the merged audio in every case.
  write_file(job / "output_2025-03-08_Audio_7.wav.part", GetParam().working);
  // One second of a constant sample becomes the merged audio.
  const std::string audio = pcm_wav(22050, 1200);
  const fs::path merged = merged_in(job, audio);
  write_file(home.root() / "expected.wav", audio);
  const fs::path expected = home.root() / "expected.mp3";
  // ffmpeg encodes the same bytes with libmp3lame at 192k, so the run's mp3 must match this file
  // byte for byte.
  auto converted =
      run_captured("ffmpeg", {"-y", "-i", (home.root() / "expected.wav").string(), "-codec:a",
                              "libmp3lame", "-b:a", "192k", expected.string()});
  ASSERT_TRUE(converted && converted->status.success());
  const json segment = {{"event", "segment"},
                        {"path", (job / "output_segments" / "output_p001_s001.wav").string()}};
  auto server =
      server_with(stream_reply({sse_block(segment), kProgress,
                                sse_block({{"event", "done"}, {"merged_path", merged.string()}})}));

  // With no output_dir, the job folder comes from the segment event's path.
  auto result = run(server, {.text = "a", .output_format = "mp3"});

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->audio_path, (job / "2025-03-08_Audio_7.mp3").string());
  EXPECT_EQ(read_file(job / "2025-03-08_Audio_7.mp3"), read_file(expected));
  EXPECT_FALSE(fs::exists(merged));
  std::set<std::string> names;
  // Only the config, the metadata, the mp3 and the untouched .part file remain; the merged wav is
  // gone.
  for (const auto& entry : fs::directory_iterator(job)) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"config.json", "metadata.json", "2025-03-08_Audio_7.mp3",
                                          "output_2025-03-08_Audio_7.wav.part"}));
}

// The working file holds two seconds of other audio, bytes that are not a WAV at all, or a header
// with no samples.
INSTANTIATE_TEST_SUITE_P(Cases, FollowedFile,
                         ::testing::Values(FollowedFileCase{"OtherAudio", pcm_wav(44100, -800)},
                                           FollowedFileCase{"NoWav", std::string(4096, 'x')},
                                           FollowedFileCase{"HeaderOnly", pcm_wav(0, 0)}),
                         [](const auto& info) { return info.param.name; });

struct BodyCase {
  std::string name;
  SynthesisArgs args;
  std::string body;
};

class SynthesisRequestBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(SynthesisRequestBody, HoldsOnlyWhatTheServerTakesInKeyOrder) {
  const auto& args = GetParam().args;
  // The job is built straight from the arguments with no stored config, so the body shows how each
  // argument maps to a key.
  SynthesisJob job{args.text,
                   {args.file_name, args.output_format, args.speaker, args.rate, args.pitch,
                    args.emotion, args.emphasis}};
  EXPECT_EQ(synthesis_request_body(job, args), GetParam().body);
}

// Keys come sorted, and an empty speaker is sent as given. file_name, output_format, emotion and
// emphasis never appear, the text goes untrimmed, and the integral rate 1 is written as 1.0.
INSTANTIATE_TEST_SUITE_P(
    Bodies, SynthesisRequestBody,
    ::testing::Values(
        BodyCase{"Defaults",
                 {.text = "Xin chào"},
                 R"({"clear_cache":false,"skip_llm":false,)"
                 R"("speaker":"Sorelvian_comnon_voice_01","text":"Xin chào"})"},
        BodyCase{"Everything",
                 {.text = "  a\n",
                  .speaker = "",
                  .output_dir = "/o/ĐÁ",
                  .file_name = "x",
                  .output_format = "mp3",
                  .clear_cache = true,
                  .skip_llm = true,
                  .rate = 1.5,
                  .pitch = -3,
                  .emotion = 70,
                  .emphasis = 10},
                 R"({"clear_cache":true,"output_dir":"/o/ĐÁ","pitch":-3.0,"skip_llm":true,)"
                 R"("speaker":"","speed":1.5,"text":"  a\n"})"},
        BodyCase{"IntegralRate",
                 {.text = "a", .clear_cache = false, .rate = 1},
                 R"({"clear_cache":false,"skip_llm":false,)"
                 R"("speaker":"Sorelvian_comnon_voice_01","speed":1.0,"text":"a"})"}),
    [](const auto& info) { return info.param.name; });

// 3.14159 s gives 3.14, 0.125 s gives 0.13, 0.004999999 s gives 0.0 and 61.996 s gives 62.0.
TEST(SynthesisElapsed, IsRoundedToTwoDecimalsHalvesAwayFromZero) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(round_elapsed_seconds(nanoseconds(3'141'590'000)), 3.14);
  EXPECT_EQ(round_elapsed_seconds(nanoseconds(125'000'000)), 0.13);
  EXPECT_EQ(round_elapsed_seconds(nanoseconds(4'999'999)), 0.0);
  EXPECT_EQ(round_elapsed_seconds(nanoseconds(61'996'000'000)), 62.0);
}

}  // namespace
}  // namespace sorelvian
