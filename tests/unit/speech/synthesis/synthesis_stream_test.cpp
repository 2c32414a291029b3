/*
 * These tests cover the reader that turns the synthesis server's event-stream bytes into actions.
 * The reader cuts the stream into blocks at blank lines, joins each block's data lines and parses
 * them as JSON. It then records job status, forwards the value, or logs a line for bad data.
 * read_stream feeds chunks in order and writes each callback as one text line. Afterwards it reads
 * the reader's stop flag, merged path, error message and job folder. The cases cover separators,
 * chunk cuts, UTF-8 split across chunks, how percent becomes a number, how the job folder is
 * learned, and how done and error end the stream.
 */
#include "speech/synthesis/synthesis_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostile_files.h"

namespace sorelvian {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;

// What the reader asked for, in order: "status <folder> <status> <log> <process>",
// "forward <json>" and "log <line>".
struct ReaderRun {
  std::vector<std::string> actions;
  bool stopped = false;
  // Set only by a done event whose merged_path is a string.
  std::optional<std::string> merged_path;
  // Set by an error event. It holds the event's message, or "Server synthesis error" when the
  // message is missing or not a string.
  std::optional<std::string> error_message;
  // Either the folder passed in, or one learned from the first usable segment or paragraph path.
  std::optional<std::filesystem::path> job_folder;
  // How many chunks the reader still asked for.
  int chunks_wanted = 0;
};

// feed returns whether the reader wants another chunk. It returns false for the chunk that brings
// done or error and for every chunk after it, so chunks_wanted counts only the chunks read before
// the stop.
ReaderRun read_stream(const std::vector<std::string>& chunks,
                      std::optional<std::filesystem::path> known_folder = std::nullopt) {
  ReaderRun run;
  SynthesisStreamReader reader(
      std::move(known_folder),
      {.record_status =
           [&](const JobStatusUpdate& update) {
             // The parts are joined with single spaces, so an empty log text shows as two spaces
             // in a row.
             run.actions.push_back("status " + update.folder.string() + " " + update.status + " " +
                                   update.status_log + " " + std::to_string(update.process));
           },
       .forward =
           [&](const nlohmann::json& event) { run.actions.push_back("forward " + event.dump()); },
       .log_line = [&](const std::string& line) { run.actions.push_back("log " + line); }});
  for (const auto& chunk : chunks)
    if (reader.feed(chunk)) ++run.chunks_wanted;
  run.stopped = reader.stopped();
  run.merged_path = reader.merged_path();
  run.error_message = reader.error_message();
  run.job_folder = reader.job_folder();
  return run;
}

struct StreamCase {
  std::string name;
  std::vector<std::string> chunks;
  std::vector<std::string> actions;
};

class SynthesisStreamBlocks : public ::testing::TestWithParam<StreamCase> {};

TEST_P(SynthesisStreamBlocks, CutsBlocksAndTakesTheirData) {
  EXPECT_THAT(read_stream(GetParam().chunks).actions, ElementsAreArray(GetParam().actions));
}

// The "data:" field may or may not have a space after the colon. A line that starts with a space
// is not a field. Comment, event and id lines give nothing. Empty data is dropped. Only "\n" ends
// a line, so a block closed by "\r\n\n" keeps its "\r" in the data. A last block without a
// separator is never read. Bad JSON, including nesting deep enough to hit the parser's recursion
// limit, logs one line and reading goes on.
INSTANTIATE_TEST_SUITE_P(
    Chunkings, SynthesisStreamBlocks,
    ::testing::Values(
        StreamCase{"LfLf", {"data: {\"a\":1}\n\n"}, {"forward {\"a\":1}"}},
        StreamCase{"CrLfCrLf", {"data: {\"a\":1}\r\n\r\n"}, {"forward {\"a\":1}"}},
        StreamCase{"SeparatorSplitAcrossChunks",
                   {"data: {\"a\":1}\r\n", "\r", "\ndata: {\"b\":2}\n", "\n"},
                   {"forward {\"a\":1}", "forward {\"b\":2}"}},
        StreamCase{"BlockSpreadOverManyChunks",
                   {"da", "ta: {\"a\"", ":1}", "\n", "\ndata: {\"b\":2}\n\n"},
                   {"forward {\"a\":1}", "forward {\"b\":2}"}},
        // A "\n\n" anywhere in the buffer wins over an earlier "\r\n\r\n": the two blocks
        // become one whose joined data holds two objects.
        StreamCase{
            "LaterLfLfWinsOverEarlierCrLf",
            {"data: {\"a\":1}\r\n\r\ndata: {\"b\":2}\n\n"},
            {"log [sse] bad JSON (parse error at line 2, column 1: syntax error while "
             "parsing value - unexpected '{'; expected end of input): {\"a\":1}\n{\"b\":2}"}},
        StreamCase{"SameBytesWithTheCrLfBlockInItsOwnChunk",
                   {"data: {\"a\":1}\r\n\r\n", "data: {\"b\":2}\n\n"},
                   {"forward {\"a\":1}", "forward {\"b\":2}"}},
        StreamCase{"EventNameAndTwoDataLinesJoined",
                   {"event: progress\ndata: {\"event\":\ndata: \"x\"}\n\n"},
                   {"forward {\"event\":\"x\"}"}},
        StreamCase{"DataWithoutBlankAccepted", {"data:{\"a\":1}\n\n"}, {"forward {\"a\":1}"}},
        StreamCase{"BlankBeforeDataIgnored", {" data: {\"a\":1}\n\n"}, {}},
        StreamCase{
            "OnlyCommentsAndNamesIgnoredSilently", {": keep-alive\nevent: ping\nid: 4\n\n"}, {}},
        StreamCase{"EmptyDataIgnored", {"data: \n\ndata:\n\n"}, {}},
        StreamCase{"TrailingCrOfTheLastLineStaysInTheData",
                   {"data: x\r\n\n"},
                   {"log [sse] bad JSON (parse error at line 1, column 1: syntax error while "
                    "parsing value - invalid literal; last read: 'x'): x\r"}},
        StreamCase{"NotJsonGivesOneConsoleLine",
                   {"data: hello\n\ndata: {\"a\":1}\n\n"},
                   {"log [sse] bad JSON (parse error at line 1, column 1: syntax error while "
                    "parsing value - invalid literal; last read: 'h'): hello",
                    "forward {\"a\":1}"}},
        StreamCase{"ValuesThatAreNoObjectsAreOnlyForwarded",
                   {"data: [1,2]\n\ndata: \"done\"\n\ndata: {\"event\":5}\n\n"},
                   {"forward [1,2]", "forward \"done\"", "forward {\"event\":5}"}},
        StreamCase{"ANestingBombIsBadJson",
                   {"data: " + testing::nested_arrays() + "\n\ndata: {\"a\":1}\n\n"},
                   {"log [sse] bad JSON (recursion limit exceeded): " + testing::nested_arrays(),
                    "forward {\"a\":1}"}},
        StreamCase{"LastBlockWithoutSeparatorDropped",
                   {"data: {\"a\":1}\n\ndata: {\"b\":2}"},
                   {"forward {\"a\":1}"}}),
    [](const auto& info) { return info.param.name; });

// Streams whose blocks come out the same however the bytes are cut: every way of cutting
// them in two, and one byte at a time, gives the events of the whole stream.
class SynthesisStreamSplits : public ::testing::TestWithParam<StreamCase> {};

// The whole stream in one chunk must give the expected actions first. Then so must every cut into
// two chunks, and finally one byte per chunk.
TEST_P(SynthesisStreamSplits, EveryCutGivesTheEventsOfTheWholeStream) {
  const std::string whole = GetParam().chunks.front();
  ASSERT_THAT(read_stream({whole}).actions, ElementsAreArray(GetParam().actions));
  for (std::size_t cut = 1; cut < whole.size(); ++cut)
    EXPECT_THAT(read_stream({whole.substr(0, cut), whole.substr(cut)}).actions,
                ElementsAreArray(GetParam().actions))
        << "cut at " << cut;
  std::vector<std::string> bytes;
  for (char c : whole) bytes.emplace_back(1, c);
  EXPECT_THAT(read_stream(bytes).actions, ElementsAreArray(GetParam().actions));
}

// In these streams, a blank line between blocks and a separator that ends in "\r\n\n" give the
// same events however the bytes are cut.
INSTANTIATE_TEST_SUITE_P(
    Separators, SynthesisStreamSplits,
    ::testing::Values(
        StreamCase{"Lf",
                   {": hi\ndata: {\"a\":1}\n\nevent: x\ndata: [\ndata: 2]\n\n\ndata: 3\n\n"},
                   {"forward {\"a\":1}", "forward [2]", "forward 3"}},
        StreamCase{"CrLf",
                   {": hi\r\ndata: {\"a\":1}\r\n\r\nevent: x\r\ndata: [\r\ndata: 2]\r\n\r\n"
                    "\r\ndata: 3\r\n\r\n"},
                   {"forward {\"a\":1}", "forward [2]", "forward 3"}},
        // Once the last "\n\n" has been read, the "\r\n\r\n" blocks after it come one by one.
        StreamCase{"LfThenCrLf",
                   {"data: 1\n\ndata: 2\r\n\n\ndata: 3\r\n\r\ndata: 4\r\n\r\n"},
                   {"forward 1", "forward 2", "forward 3", "forward 4"}}),
    [](const auto& info) { return info.param.name; });

// Tries every cut from 0 to the block's full size, including an empty first or last chunk and cuts
// inside multi-byte letters. A partial UTF-8 sequence at the end of a chunk must wait for the rest
// instead of being replaced.
TEST(SynthesisStreamText, ALetterSplitBetweenChunksArrivesWhole) {
  const std::string message = "Đang đọc câu thứ nhất";  // "Đ" is two bytes, "ọ" three
  const std::string block = "data: {\"message\":\"" + message + "\"}\n\n";
  for (std::size_t cut = 0; cut <= block.size(); ++cut) {
    auto run = read_stream({block.substr(0, cut), block.substr(cut)});
    ASSERT_THAT(run.actions, ElementsAre("forward {\"message\":\"" + message + "\"}"))
        << "cut at " << cut;
  }
}

// "\xC3" ends its chunk, so it can only be judged once the next chunk's "c" shows it has no
// continuation. Each invalid byte becomes one replacement character, EF BF BD.
TEST(SynthesisStreamText, BytesInvalidInTheWholeStreamBecomeReplacementCharacters) {
  // A lone continuation byte, and a lead byte followed by no continuation.
  auto run = read_stream({"data: {\"m\":\"a\x80", "b\xC3", "c\"}\n\n"});
  EXPECT_THAT(run.actions, ElementsAre("forward {\"m\":\"a\xEF\xBF\xBD"
                                       "b\xEF\xBF\xBD"
                                       "c\"}"));
}

// Builds one complete block from an event, ended by "\n\n".
std::string block(const nlohmann::json& event) {
  return "data: " + event.dump() + "\n\n";
}

struct PercentCase {
  std::string percent_json;
  std::int32_t process;
};

class SynthesisStreamPercent : public ::testing::TestWithParam<PercentCase> {};

// The known folder "/jobs/a" makes a progress event record a status before it is forwarded.
TEST_P(SynthesisStreamPercent, IsAnIntegerCutToItsLow32Bits) {
  const std::string data =
      "{\"event\":\"progress\",\"message\":\"m\",\"percent\":" + GetParam().percent_json + "}";
  auto run = read_stream({"data: " + data + "\n\n"}, "/jobs/a");
  EXPECT_THAT(run.actions,
              ElementsAre("status /jobs/a generating m " + std::to_string(GetParam().process),
                          "forward " + nlohmann::json::parse(data).dump()));
}

// The percent counts only as a JSON integer, kept without clamping, so 150 and -1 pass through.
// Fractions, exponents, strings and null give 0. 4294967297 is 2^32 + 1, whose low 32 bits give 1.
// 2^63 - 1 has all low 32 bits set, giving -1. 2^63 gives 0, because its low 32 bits are zero.
INSTANTIATE_TEST_SUITE_P(Values, SynthesisStreamPercent,
                         ::testing::Values(PercentCase{"42", 42}, PercentCase{"42.5", 0},
                                           PercentCase{"42.0", 0}, PercentCase{"1e2", 0},
                                           PercentCase{"150", 150}, PercentCase{"-1", -1},
                                           PercentCase{"\"7\"", 0}, PercentCase{"null", 0},
                                           PercentCase{"4294967297", 1},
                                           PercentCase{"9223372036854775807", -1},
                                           PercentCase{"9223372036854775808", 0}));

// A missing message records an empty log text. Without a folder, no status is recorded at all,
// only the forward.
TEST(SynthesisStreamProgress, WithoutAMessageRecordsAnEmptyLogAndWithoutAFolderNothing) {
  EXPECT_THAT(read_stream({block({{"event", "progress"}, {"percent", 5}})}, "/jobs/a").actions,
              ElementsAre("status /jobs/a generating  5",
                          "forward {\"event\":\"progress\",\"percent\":5}"));
  EXPECT_THAT(read_stream({block({{"event", "progress"}, {"percent", 5}})}).actions,
              ElementsAre("forward {\"event\":\"progress\",\"percent\":5}"));
}

// The first segment path sits in output_segments, so the folder is two levels up: /out/job_7.
// Later paragraph and segment paths do not change it. The first progress comes before the folder
// is known and records nothing. The segment event itself records its message with process 0,
// before its forward. The run ends with five forwards and two statuses.
TEST(SynthesisStreamJobFolder, IsLearnedOnceFromASegmentOrParagraphPath) {
  auto run = read_stream({block({{"event", "progress"}, {"percent", 1}, {"message", "a"}}),
                          block({{"event", "segment"},
                                 {"path", "/out/job_7/output_segments/s1.wav"},
                                 {"message", "câu 1"}}),
                          block({{"event", "progress"}, {"percent", 30}, {"message", "b"}}),
                          block({{"event", "paragraph"}, {"path", "/elsewhere/p1.wav"}}),
                          block({{"event", "segment"}, {"path", "/x/y/z/s2.wav"}})});
  EXPECT_EQ(run.job_folder, std::filesystem::path("/out/job_7"));
  std::vector<std::string> statuses;
  for (const auto& action : run.actions)
    if (action.starts_with("status")) statuses.push_back(action);
  EXPECT_THAT(statuses, ElementsAre("status /out/job_7 generating câu 1 0",
                                    "status /out/job_7 generating b 30"));
  EXPECT_EQ(run.actions.size(), 7u);  // every object forwarded
  EXPECT_THAT(run.actions[1], StartsWith("status"));
  EXPECT_THAT(run.actions[2], StartsWith("forward {\"event\":\"segment\""));
}

struct FolderCase {
  std::string name;
  nlohmann::json event;
  std::optional<std::filesystem::path> folder;
};

class SynthesisStreamFolderPaths : public ::testing::TestWithParam<FolderCase> {};

// A paragraph's folder is the parent of its path, and a segment's folder is the grandparent. A
// segment directly under the root, a bare relative name, a path that is not a string and a missing
// path give no folder.
TEST_P(SynthesisStreamFolderPaths, NeedEnoughParentLevels) {
  EXPECT_EQ(read_stream({block(GetParam().event)}).job_folder, GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SynthesisStreamFolderPaths,
    ::testing::Values(
        FolderCase{"ParagraphInJobFolder",
                   {{"event", "paragraph"}, {"path", "/out/job/p1.wav"}},
                   "/out/job"},
        FolderCase{"SegmentTwoLevelsDown",
                   {{"event", "segment"}, {"path", "/out/job/seg/s1.wav"}},
                   "/out/job"},
        FolderCase{"SegmentUnderTheRoot", {{"event", "segment"}, {"path", "/seg/s1.wav"}}, "/"},
        FolderCase{
            "SegmentWithOneLevel", {{"event", "segment"}, {"path", "/s1.wav"}}, std::nullopt},
        FolderCase{"RelativeNameWithoutParent",
                   {{"event", "paragraph"}, {"path", "p1.wav"}},
                   std::nullopt},
        FolderCase{"PathNotAText", {{"event", "paragraph"}, {"path", 12}}, std::nullopt},
        FolderCase{"PathMissing", {{"event", "segment"}}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The done event in the first chunk stops the reader. The progress after it in the same chunk and
// the later error chunk are not read. Done records no status even though the folder is known, and
// feed already returned false for that first chunk.
TEST(SynthesisStreamEnd, DoneStopsAndKeepsTheMergedPath) {
  auto run = read_stream({block({{"event", "done"}, {"merged_path", "/out/job/m.wav"}}) +
                              block({{"event", "progress"}, {"percent", 99}}),
                          block({{"event", "error"}})},
                         "/out/job");
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.merged_path, "/out/job/m.wav");
  EXPECT_EQ(run.error_message, std::nullopt);
  EXPECT_THAT(run.actions,
              ElementsAre("forward {\"event\":\"done\",\"merged_path\":\"/out/job/m.wav\"}"));
  EXPECT_EQ(run.chunks_wanted, 0);
}

// The reader still stops, but a merged_path that is not a string is not kept.
TEST(SynthesisStreamEnd, DoneWithoutATextMergedPathLeavesNone) {
  auto run = read_stream({block({{"event", "done"}, {"merged_path", 3}})});
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.merged_path, std::nullopt);
}

struct ErrorCase {
  std::string name;
  nlohmann::json event;
  std::string message;
};

class SynthesisStreamError : public ::testing::TestWithParam<ErrorCase> {};

// The error is recorded as status failed, with its message and process 0, before the event is
// forwarded. The done block after it is not read. An empty message stays empty; the fallback text
// is used only when the message is missing or not a string.
TEST_P(SynthesisStreamError, RecordsTheFailureBeforeForwardingAndStops) {
  auto run = read_stream({block(GetParam().event), block({{"event", "done"}})}, "/out/job");
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.error_message, GetParam().message);
  EXPECT_THAT(run.actions, ElementsAre("status /out/job failed " + GetParam().message + " 0",
                                       "forward " + GetParam().event.dump()));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, SynthesisStreamError,
    ::testing::Values(
        ErrorCase{"Given", {{"event", "error"}, {"message", "Hết bộ nhớ"}}, "Hết bộ nhớ"},
        ErrorCase{"Missing", {{"event", "error"}}, "Server synthesis error"},
        ErrorCase{"NotAText", {{"event", "error"}, {"message", false}}, "Server synthesis error"},
        ErrorCase{"Empty", {{"event", "error"}, {"message", ""}}, ""}),
    [](const auto& info) { return info.param.name; });

// The done data has no blank line after it, so it is never read. The reader does not stop, and
// feed asked for more after both chunks.
TEST(SynthesisStreamEnd, AStreamThatJustEndsLeavesNothingAndKeepsAskingForMore) {
  auto run = read_stream({block({{"event", "heartbeat"}}), "data: {\"event\":\"done\"}"});
  EXPECT_FALSE(run.stopped);
  EXPECT_EQ(run.merged_path, std::nullopt);
  EXPECT_EQ(run.error_message, std::nullopt);
  EXPECT_THAT(run.actions, ElementsAre("forward {\"event\":\"heartbeat\"}"));
  EXPECT_EQ(run.chunks_wanted, 2);
}

// With no folder passed in and no path event, an error still forwards but records no status.
TEST(SynthesisStreamEnd, AnErrorBeforeTheFolderIsKnownWritesNothing) {
  auto run = read_stream({block({{"event", "error"}, {"message", "x"}})});
  EXPECT_THAT(run.actions, ElementsAre("forward {\"event\":\"error\",\"message\":\"x\"}"));
  EXPECT_THAT(run.job_folder, std::nullopt);
}

}  // namespace
}  // namespace sorelvian
