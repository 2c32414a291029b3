// tts_synthesize and tts_normalize on the page's road, on the speech server's own port: a
// scripted server for what the command table adds, and the reference server with real
// espeak-ng and ffmpeg for the whole road from text to audio file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "core/shared_state.h"
#include "fake_server.h"
#include "platform/process.h"
#include "port_support.h"
#include "speech/synthesis/output_conversion.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakeServer;
using testing::SettledApp;
using testing::sse_block;
using testing::write_file;

// Wraps events as one scripted streamed reply. The reply has status 200 and one chunk per event,
// each chunk holding the server-sent-event block that sse_block builds, so the fake server plays
// them back in order.
json stream_reply(const std::vector<json>& events) {
  json chunks = json::array();
  for (const auto& event : events) chunks.push_back({{"data", sse_block(event)}});
  return {{"status", 200}, {"chunks", chunks}};
}

// Each test gets a fresh settled application. Its home root holds every output folder, fake-server
// file and log the tests use.
class SynthesisCommandTest : public ::testing::Test {
 protected:
  SettledApp app;
};

// The server reports a paragraph and then done with merged path output_job_1.wav. The reply must
// still name job_1/job_1.wav, the job folder's own name, as audio_path, with source "server".
TEST_F(SynthesisCommandTest, ReplyHoldsExactlyTheFourResultFields) {
  const fs::path job = app->home().root() / "Audio" / "job_1";
  const fs::path merged = job / "output_job_1.wav";
  // Puts a file where the done event points. It holds only four bytes, and nothing in this test
  // decodes it.
  write_file(merged, "RIFF");
  // Saves the parent of the job folder as the output folder. This is the same folder that goes to
  // the command as outputDir below.
  testing::save_output_folder(*app, job.parent_path());
  // The scripted server answers POST /synthesize with one streamed reply: a paragraph event, then
  // a done event whose merged_path is the file written above. It listens on the same port that the
  // reference server below uses.
  FakeServer server({{"POST /synthesize",
                      {stream_reply({{{"event", "paragraph"}, {"path", merged.string()}},
                                     {{"event", "done"}, {"merged_path", merged.string()}}})}}},
                    app->home().root() / "fake", 7787);

  // A null speaker and clearCache, and an integer rate, exercise the defaults. The body checked
  // below shows the speaker filled in, clear_cache false and speed written as the float 1.0.
  auto reply = app->invoke("tts_synthesize", {{"text", "Xin chào"},
                                              {"speaker", nullptr},
                                              {"outputDir", (job.parent_path()).string()},
                                              {"clearCache", nullptr},
                                              {"rate", 1}});

  ASSERT_TRUE(reply.ok()) << reply.error();
  std::vector<std::string> keys;
  for (const auto& [key, value] : reply->items()) keys.push_back(key);
  // Comparing vectors checks the order of the keys as well as their names. The order is not
  // alphabetical, so the reply keeps its own insertion order.
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "audio_path", "elapsed_sec", "source"}));
  EXPECT_EQ((*reply)["status"], "ok");
  EXPECT_EQ((*reply)["audio_path"], (job / "job_1.wav").string());
  EXPECT_EQ((*reply)["source"], "server");
  EXPECT_TRUE((*reply)["elapsed_sec"].is_number_float());
  // The body is compared byte for byte. Its keys come sorted, skip_llm is sent as false though the
  // page never passed it, and the integer rate 1 becomes speed 1.0.
  EXPECT_EQ(server.requests().at(0).body,
            R"({"clear_cache":false,"output_dir":")" + job.parent_path().string() +
                R"(","skip_llm":false,"speaker":"Sorelvian_comnon_voice_01","speed":1.0,)"
                R"("text":"Xin chào"})");
  std::vector<json> progress;
  for (const auto& event : app->events())
    if (event.name == "tts-progress") progress.push_back(event.payload);
  // Two streamed events give three tts-progress events. The first carries the fixed connecting
  // message rather than anything taken from the stream.
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress[0]["message"], "Đang kết nối server...");
}

// Argument errors name the argument and the command, then give the deserializer's own wording. The
// two cases are a missing required text and a fractional pause where an unsigned 32-bit integer is
// required.
TEST_F(SynthesisCommandTest, ArgumentsAreTakenAsTheTableSays) {
  auto missing = app->invoke("tts_synthesize", {{"speaker", "a"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "invalid args `text` for command `tts_synthesize`: command tts_synthesize missing "
            "required key text");
  auto fraction = app->invoke("tts_normalize", {{"text", "a"}, {"pause", 1.5}});
  ASSERT_FALSE(fraction.ok());
  EXPECT_EQ(fraction.error(),
            "invalid args `pause` for command `tts_normalize`: invalid type: floating point "
            "`1.5`, expected u32");
}

// The reply holds only status and the done event's normalized_text. Emphasis and pause were not
// passed, so they go to the server as null, and the body keys are sorted.
TEST_F(SynthesisCommandTest, NormalizeRepliesWithStatusAndText) {
  FakeServer server(
      {{"POST /normalize", {stream_reply({{{"event", "done"}, {"normalized_text", "mười lăm"}}})}}},
      app->home().root() / "fake", 7787);
  auto reply = app->invoke("tts_normalize", {{"text", "15"}, {"emotion", 50}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->dump(), R"({"status":"ok","normalized_text":"mười lăm"})");
  EXPECT_EQ(server.requests().at(0).body,
            R"({"emotion":50,"emphasis":null,"pause":null,"text":"15"})");
}

// The reference server, started as the program starts it, with this run's token.
class ReferenceServer {
 public:
  // Runs server.py from its resources folder under the helper Python, with this run's token in
  // QUELTO_SERVER_TOKEN. PYTHONUTF8 and PYTHONUNBUFFERED make Python use UTF-8 and write output
  // unbuffered. Both output streams go to a freshly truncated server.log. If spawning fails,
  // child_ stays empty and wait_ready returns false.
  ReferenceServer(const std::string& token, const fs::path& log_dir) {
    fs::create_directories(log_dir);
    log_ = ::open((log_dir / "server.log").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    SpawnOptions options;
    options.program = testing::helper_python();
    options.args = {SORELVIAN_SOURCE_DIR "/resources/99_audio_generation/04_src/server.py"};
    options.working_dir = SORELVIAN_SOURCE_DIR "/resources/99_audio_generation";
    options.extra_env = {
        {"PYTHONUTF8", "1"}, {"PYTHONUNBUFFERED", "1"}, {"QUELTO_SERVER_TOKEN", token}};
    options.stdout_target = FileOutput{log_};
    options.stderr_target = FileOutput{log_};
    auto child = spawn_process(options);
    if (child) child_.emplace(std::move(child).value());
  }
  // Kills and reaps the child, so the port is free again when the next test starts its own server.
  // The kill result is ignored because the child may already have exited.
  ~ReferenceServer() {
    if (child_) {
      (void)child_->kill();
      child_->wait();
    }
    if (log_ >= 0) ::close(log_);
  }
  // Until /health says ready; the reference server's reply names its engine, so another
  // program holding the port is not taken for it.
  bool wait_ready(const HttpClient& client) {
    // Polling stops early if the child has exited. The final try_wait then turns that exit into
    // false, so a crashed server never counts as ready.
    return child_ && testing::eventually([&] {
             if (child_->try_wait()) return true;
             auto health = client.fetch(
                 {.url = "http://127.0.0.1:7787/health", .timeout = std::chrono::seconds(2)});
             return health && health->head.status == 200 &&
                    health->body.find("\"espeak-ng\"") != std::string::npos;
           }) &&
           !child_->try_wait();
  }

 private:
  // Stays -1 when opening the log fails; the destructor closes only a descriptor that is zero or
  // more.
  int log_ = -1;
  std::optional<ChildProcess> child_;
};

// Asks ffprobe for each stream's codec name, printed one per line without keys, so a single audio
// stream gives a name followed by "\n". Returns an empty string when run_captured gives no result.
std::string codec_of(const fs::path& file) {
  auto probe = run_captured("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of",
                                        "default=nw=1:nk=1", file.string()});
  return probe ? probe->stdout_text : "";
}

// Synthesizes one text in three formats with the real server. The text holds a date, numbers and
// two paragraphs, and the call uses a speaker, rate and pitch. Each format must produce its own
// job folder holding only the audio file and its two JSON records.
TEST_F(SynthesisCommandTest, AVietnameseTextBecomesAudioFilesThroughTheReferenceServer) {
  ReferenceServer reference(app->app().state<ServerToken>().value, app->home().root() / "log");
  ASSERT_TRUE(reference.wait_ready(app->app().state<HttpClient>()))
      << "the reference server did not come up on 127.0.0.1:7787; is the port taken?";
  const fs::path out = app->home().root() / "Âm thanh";
  testing::save_output_folder(*app, out);

  struct Case {
    std::string format;
    std::string codec;
  };
  // The codec ffprobe must report for each format. WAV output is 16-bit little-endian PCM.
  for (const auto& [format, codec] :
       {Case{"mp3", "mp3"}, Case{"flac", "flac"}, Case{"wav", "pcm_s16le"}}) {
    SCOPED_TRACE(format);
    const std::string text = "Hôm nay, ngày 15/3/2024, lớp có 25 học sinh.\nĐoạn thứ 2.";
    auto reply = app->invoke("tts_synthesize", {{"text", text},
                                                {"speaker", "Sorelvian_comnon_voice_02"},
                                                {"outputDir", out.string()},
                                                {"fileName", "Bài " + format},
                                                {"outputFormat", format},
                                                {"rate", 1.2},
                                                {"pitch", 3}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    const fs::path audio = (*reply)["audio_path"].get<std::string>();
    // The file name comes from fileName plus the chosen format as its extension, for example "Bài
    // mp3.mp3".
    EXPECT_EQ(audio.filename(), "Bài " + format + "." + format);
    EXPECT_EQ(codec_of(audio), codec + "\n");

    // Each job folder lies directly in the output folder.
    const fs::path job = audio.parent_path();
    EXPECT_EQ(job.parent_path(), out);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(job)) names.insert(entry.path().filename());
    EXPECT_EQ(names,
              (std::set<std::string>{"config.json", "metadata.json", audio.filename().string()}));
    // The config of a finished job records status generated, process 100, and the audio file's own
    // name.
    auto config = json::parse(testing::read_file(job / "config.json"));
    EXPECT_EQ(config["status"], "generated");
    EXPECT_EQ(config["process"], 100);
    EXPECT_EQ(config["file_name"], audio.filename().string());
    // The metadata holds exactly the format, the speaker and the text as it was sent, with no
    // other keys.
    auto metadata = json::parse(testing::read_file(job / "metadata.json"));
    EXPECT_EQ(metadata,
              json({{"format", format}, {"speaker", "Sorelvian_comnon_voice_02"}, {"text", text}}));
  }

  // With pause 0, the server spells out the date, the time and the money amount in words.
  auto normalized = app->invoke(
      "tts_normalize", {{"text", "Ngày 15/3/2024 lúc 8h30, giá 1.250.000đ"}, {"pause", 0}});
  ASSERT_TRUE(normalized.ok()) << normalized.error();
  EXPECT_EQ((*normalized)["normalized_text"],
            "Ngày mười lăm tháng ba năm hai nghìn không trăm hai mươi tư lúc tám giờ ba mươi "
            "phút, giá một triệu hai trăm năm mươi nghìn đồng");
  // Only the tts-normalize-progress channel is read. Its events must come in the order scanning,
  // chunk_done, done.
  std::vector<std::string> kinds;
  for (const auto& event : app->events())
    if (event.name == "tts-normalize-progress") kinds.push_back(event.payload["event"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"scanning", "chunk_done", "done"}));
}

// The conversion that ffmpeg makes while the server speaks gives the file that converting the
// finished merged file gives, with the same codec arguments: the same bytes, or for Ogg (whose
// stream serial number ffmpeg draws at random) the same decoded audio.
TEST_F(SynthesisCommandTest, AConversionMadeWhileSpeakingEqualsTheConversionOfTheMergedFile) {
  ReferenceServer reference(app->app().state<ServerToken>().value, app->home().root() / "log");
  ASSERT_TRUE(reference.wait_ready(app->app().state<HttpClient>()))
      << "the reference server did not come up on 127.0.0.1:7787; is the port taken?";
  const fs::path out = app->home().root() / "out";
  testing::save_output_folder(*app, out);
  std::string text;
  // Thirty numbered sentences in one paragraph, then a short second paragraph, make a stream long
  // enough that the conversion runs while audio is still arriving.
  for (int i = 1; i <= 30; ++i) text += "Câu thứ " + std::to_string(i) + " của bài đọc hôm nay. ";
  text += "\nĐoạn thứ hai.";
  // Uses the default speaker, rate and pitch. On failure it records a non-fatal failure and
  // returns an empty path, and the caller's assertion then stops the test.
  auto synthesize = [&](const std::string& format) {
    auto reply = app->invoke("tts_synthesize", {{"text", text},
                                                {"outputDir", out.string()},
                                                {"fileName", "Bai_" + format},
                                                {"outputFormat", format}});
    EXPECT_TRUE(reply.ok()) << reply.error();
    return reply.ok() ? fs::path((*reply)["audio_path"].get<std::string>()) : fs::path();
  };
  // The merged file itself: a WAV output is the merged file renamed.
  const fs::path merged = synthesize("wav");
  ASSERT_FALSE(merged.empty());
  // Decodes any audio file to raw signed 16-bit little-endian PCM on stdout. An empty string comes
  // back if ffmpeg could not be run.
  auto decoded = [](const fs::path& file) {
    auto pcm = run_captured("ffmpeg", {"-v", "error", "-i", file.string(), "-f", "s16le", "-"});
    return pcm ? pcm->stdout_text : "";
  };

  // For each format, the output made during synthesis is compared with an independent conversion
  // of the WAV file, using the same codec_arguments.
  for (const std::string format : {"mp3", "m4a", "flac", "ogg"}) {
    SCOPED_TRACE(format);
    const fs::path made = synthesize(format);
    ASSERT_EQ(made.extension(), "." + format);
    const fs::path expected = app->home().root() / ("expected." + format);
    // -y lets ffmpeg overwrite an existing expected file without asking.
    std::vector<std::string> args = {"-y", "-i", merged.string()};
    for (const auto& arg : codec_arguments(format)) args.push_back(arg);
    args.push_back(expected.string());
    auto converted = run_captured("ffmpeg", args);
    ASSERT_TRUE(converted && converted->status.success());
    if (format == "ogg") {
      EXPECT_EQ(decoded(made), decoded(expected));
      // Checks that the decoded audio is not empty, since two empty decodes would also compare
      // equal.
      EXPECT_FALSE(decoded(made).empty());
    } else {
      // Uses == inside EXPECT_TRUE so that a failure does not print both binary files.
      EXPECT_TRUE(testing::read_file(made) == testing::read_file(expected));
    }
    // The conversion made while speaking leaves nothing else in the job folder, not even the
    // merged WAV.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(made.parent_path()))
      names.insert(entry.path().filename());
    EXPECT_EQ(names,
              (std::set<std::string>{"config.json", "metadata.json", made.filename().string()}));
  }
}

}  // namespace
}  // namespace sorelvian
