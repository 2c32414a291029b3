/*
 * Tests text normalisation through the speech server: NormalizeStreamReader splits a streamed
 * reply into blocks, forwards recognised events and keeps the last done text;
 * normalize_request_body builds the POST body; and run_normalize sends it to a FakeServer and
 * passes progress to the app as tts-normalize-progress events. read_stream gathers the reader's
 * two callbacks into one ordered list, so forwarding and logging are checked together. Failures
 * are matched by their exact texts and must emit no app event.
 */
#include "speech/synthesis/normalize.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_server.h"
#include "hostile_files.h"
#include "speech_app.h"
#include "temp_home.h"

namespace sorelvian {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakeServer;
using ::testing::IsEmpty;
using testing::sse_block;

struct NormalizeRun {
  std::vector<std::string> actions;  // "forward <json>" and "log <line>", in order
  std::string result;
};

// request_text defaults to gốc, which result_text returns when no done event carried a string
// text.
NormalizeRun read_stream(const std::vector<std::string>& chunks,
                         const std::string& request_text = "gốc") {
  NormalizeRun run;
  // Both callbacks append to run.actions, so forwards and log lines keep one shared order.
  NormalizeStreamReader reader(
      request_text,
      {.forward = [&](const json& event) { run.actions.push_back("forward " + event.dump()); },
       .log_line = [&](const std::string& line) { run.actions.push_back("log " + line); }});
  // Chunks are fed in order and the result read only after the last, so a block left without a
  // separator never counts.
  for (const auto& chunk : chunks) reader.feed(chunk);
  run.result = reader.result_text();
  return run;
}

struct StreamCase {
  std::string name;
  std::vector<std::string> chunks;
  std::vector<std::string> actions;
  // Matches read_stream's default request text, the result when no done text arrives.
  std::string result = "gốc";
};

class NormalizeStream : public ::testing::TestWithParam<StreamCase> {};

// Blocks end only at "\n\n"; each is trimmed, must then start with "data: " including the space,
// and the rest is parsed as one JSON object. Only scanning, chunk_done, done and error events are
// forwarded; an error also logs its message, or "unknown" when it has none.
TEST_P(NormalizeStream, ReadsBlocksByItsOwnSimplerRules) {
  auto run = read_stream(GetParam().chunks);
  EXPECT_THAT(run.actions, ElementsAreArray(GetParam().actions));
  EXPECT_EQ(run.result, GetParam().result);
}

// Worked cases: "\r\n\r\n" holds no "\n\n", so that block never closes; "\r\n  data: {...} \r\n\n"
// closes at its end and trims to a valid block; two data lines join into text that fails to parse;
// a done whose normalized_text is 5 is forwarded yet keeps "một"; bytes of one letter split over
// chunks still join into "một"; deeply nested objects drop the whole block, done included.
INSTANTIATE_TEST_SUITE_P(
    Chunkings, NormalizeStream,
    ::testing::Values(
        StreamCase{"ProgressEventsForwarded",
                   {"data: {\"event\":\"scanning\",\"chunk\":\"Ngày 15\"}\n\n",
                    "data: {\"event\":\"chunk_done\",\"text\":\"Ngày mười lăm\"}\n\n"},
                   {"forward {\"chunk\":\"Ngày 15\",\"event\":\"scanning\"}",
                    "forward {\"event\":\"chunk_done\",\"text\":\"Ngày mười lăm\"}"}},
        StreamCase{"CrLfCrLfIsNoSeparator",
                   {"data: {\"event\":\"done\",\"normalized_text\":\"x\"}\r\n\r\n"},
                   {}},
        StreamCase{"EventNameLineFirstIsIgnored",
                   {"event: done\ndata: {\"event\":\"done\",\"normalized_text\":\"x\"}\n\n"},
                   {}},
        StreamCase{"DataWithoutBlankIgnored",
                   {"data:{\"event\":\"done\",\"normalized_text\":\"x\"}\n\n"},
                   {}},
        StreamCase{"BlockIsTrimmedFirst",
                   {"\r\n  data: {\"event\":\"done\",\"normalized_text\":\"x\"} \r\n\n"},
                   {"forward {\"event\":\"done\",\"normalized_text\":\"x\"}"},
                   "x"},
        StreamCase{"TwoDataLinesFailToParse", {"data: {\"event\":\ndata: \"done\"}\n\n"}, {}},
        StreamCase{"BareDataPrefixIgnored", {"data: \n\n", "data: nonsense\n\n"}, {}},
        StreamCase{"OtherEventsNotForwarded",
                   {"data: {\"event\":\"heartbeat\"}\n\ndata: {\"a\":1}\n\ndata: [1]\n\n"},
                   {}},
        StreamCase{"LastDoneWins",
                   {"data: {\"event\":\"done\",\"normalized_text\":\"một\"}\n\n"
                    "data: {\"event\":\"done\",\"normalized_text\":\"hai\"}\n\n"},
                   {"forward {\"event\":\"done\",\"normalized_text\":\"một\"}",
                    "forward {\"event\":\"done\",\"normalized_text\":\"hai\"}"},
                   "hai"},
        StreamCase{"DoneWithoutTextKeepsTheResult",
                   {"data: {\"event\":\"done\",\"normalized_text\":\"một\"}\n\n"
                    "data: {\"event\":\"done\",\"normalized_text\":5}\n\n"},
                   {"forward {\"event\":\"done\",\"normalized_text\":\"một\"}",
                    "forward {\"event\":\"done\",\"normalized_text\":5}"},
                   "một"},
        StreamCase{
            "ErrorIsLoggedAndReadingGoesOn",
            {"data: {\"event\":\"error\",\"message\":\"hỏng\"}\n\n"
             "data: {\"event\":\"error\"}\n\n"
             "data: {\"event\":\"error\",\"message\":\"\"}\n\n"
             "data: {\"event\":\"done\",\"normalized_text\":\"sau lỗi\"}\n\n"},
            {"forward {\"event\":\"error\",\"message\":\"hỏng\"}",
             "log [tts_normalize] Server error: hỏng", "forward {\"event\":\"error\"}",
             "log [tts_normalize] Server error: unknown",
             "forward {\"event\":\"error\",\"message\":\"\"}", "log [tts_normalize] Server error: ",
             "forward {\"event\":\"done\",\"normalized_text\":\"sau lỗi\"}"},
            "sau lỗi"},
        StreamCase{
            "SeparatorAndLetterSplitAcrossChunks",
            {"data: {\"event\":\"done\",\"normalized_text\":\"m\xE1\xBB", "\x99t\"}\n", "\n"},
            {"forward {\"event\":\"done\",\"normalized_text\":\"một\"}"},
            "một"},
        StreamCase{"LastBlockWithoutSeparatorDropped",
                   {"data: {\"event\":\"done\",\"normalized_text\":\"x\"}\n"},
                   {}},
        StreamCase{"ANestingBombIsSkipped",
                   {"data: {\"event\":\"done\",\"normalized_text\":\"x\",\"deep\":" +
                    testing::nested_objects() + "}\n\n"},
                   {}}),
    [](const auto& info) { return info.param.name; });

// Unset settings become null, the text is sent untouched with its spaces, and keys come out
// alphabetically, as nlohmann::json orders them by default.
TEST(NormalizeRequestBody, SendsAbsentSettingsAsNullAndTheTextUnchanged) {
  EXPECT_EQ(normalize_request_body({.text = ""}),
            R"({"emotion":null,"emphasis":null,"pause":null,"text":""})");
  EXPECT_EQ(normalize_request_body({.text = " Ngày 1 ", .emotion = 50, .emphasis = 0, .pause = 90}),
            R"({"emotion":50,"emphasis":0,"pause":90,"text":" Ngày 1 "})");
}

class NormalizeCommand : public ::testing::Test {
 protected:
  testing::TempHome home;
  testing::SpeechApp app;

  // Uses a 30-second default timeout; the app handle receives the progress events.
  Result<NormalizeResult> run(const std::string& url, const NormalizeArgs& args,
                              std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return run_normalize(args, app.handle(), {url, timeout});
  }
  // The server answers POST /normalize with the one scripted reply and keeps its files under
  // home/server.
  FakeServer server_with(const json& reply) {
    return FakeServer({{"POST /normalize", {reply}}}, home.root() / "server");
  }
};

json stream_reply(std::vector<std::string> chunks, bool cut = false) {
  json list = json::array();
  // Each chunk comes 20 ms after the one before; cut ends the connection before the reply is
  // complete.
  for (auto& chunk : chunks) list.push_back({{"data", chunk}, {"delay_ms", 20}});
  return {{"status", 200}, {"chunks", list}, {"cut", cut}};
}

// The heartbeat is not forwarded, so three of the four events reach the app; the request carries
// the test token as a Bearer header and unset settings as null.
TEST_F(NormalizeCommand, StreamsTheEventsAndReturnsTheLastDoneText) {
  const json events[] = {{{"event", "scanning"}, {"chunk", "Ngày 15/3"}},
                         {{"event", "chunk_done"}, {"text", "Ngày mười lăm tháng ba"}},
                         {{"event", "heartbeat"}},
                         {{"event", "done"}, {"normalized_text", "Ngày mười lăm tháng ba"}}};
  auto server = server_with(stream_reply(
      {sse_block(events[0]), sse_block(events[1]), sse_block(events[2]), sse_block(events[3])}));

  auto result = run(server.url("/normalize"), {.text = "Ngày 15/3", .emotion = 50});

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(to_json(*result).dump(),
            R"({"status":"ok","normalized_text":"Ngày mười lăm tháng ba"})");
  EXPECT_THAT(app.payloads("tts-normalize-progress"), ElementsAre(events[0], events[1], events[3]));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers["authorization"], std::string("Bearer ") + testing::kTestToken);
  EXPECT_EQ(requests[0].body, R"({"emotion":50,"emphasis":null,"pause":null,"text":"Ngày 15/3"})");
}

// An error event is logged to stderr, yet the call succeeds with the request text, here empty, as
// the normalized text.
TEST_F(NormalizeCommand, AServerErrorStillSucceedsWithTheRequestText) {
  auto server = server_with(stream_reply({sse_block({{"event", "error"}})}));
  ::testing::internal::CaptureStderr();
  auto result = run(server.url("/normalize"), {.text = ""});
  std::string console = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->normalized_text, "");
  EXPECT_EQ(console, "[tts_normalize] Server error: unknown\n");
}

struct FailureCase {
  std::string name;
  json reply;
  std::string error;
};

class NormalizeFailures : public NormalizeCommand,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(NormalizeFailures, FailWithTheirText) {
  auto server = server_with(GetParam().reply);
  // A 700 ms timeout lets the 600 000 ms chunk delay trip it quickly.
  auto result = run(server.url("/normalize"), {.text = "a"}, std::chrono::milliseconds(700));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), GetParam().error);
  // No failure emits an app event: the cut stream stops inside "data: {\"ev", which never forms a
  // block.
  EXPECT_THAT(app.events(), IsEmpty());
}

// A 500 reply fails with its status and reason phrase; its body does not reach the message.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, NormalizeFailures,
    ::testing::Values(FailureCase{"NotSuccessBodyNotRead",
                                  {{"status", 500}, {"body", "chi tiết"}},
                                  "Server trả lỗi HTTP 500 Internal Server Error"},
                      FailureCase{"StreamCut", stream_reply({"data: {\"ev"}, true),
                                  "Stream error: Transferred a partial file"},
                      FailureCase{
                          "TimeOut",
                          {{"status", 200}, {"chunks", {{{"data", "x"}, {"delay_ms", 600'000}}}}},
                          "Stream error: Timeout was reached"}),
    [](const auto& info) { return info.param.name; });

TEST_F(NormalizeCommand, NoServerListeningFailsTheConnection) {
  // Port 9 on loopback is used where no listener is expected; the error names the /normalize path
  // and the full URL.
  const std::string url = "http://127.0.0.1:9/normalize";
  auto result = run(url, {.text = "a"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Không kết nối được /normalize: error sending request for url (" + url + ")");
}

}  // namespace
}  // namespace sorelvian
