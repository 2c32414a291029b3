/*
 * Checks read_page_call_envelope, which turns the JSON text a page posts into a command name and a
 * payload. The payload is either JSON arguments or a list of bytes. Anything else is refused with
 * a fixed message or with the JSON parser's own reason.
 */
#include "shell/page_call_envelope.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sorelvian {
namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// The failure texts, compared exactly.
constexpr const char* kNotBytes = "the call's bytes are not a list of bytes";
constexpr const char* kNoName = "a call needs a command name";

TEST(PageCallEnvelope, ReadsTheNameAndTheArgumentsOrTheBytes) {
  struct Case {
    std::string text;
    std::string command;
    CallPayload payload;
  };
  // Missing or null arguments become an empty object, any other arguments value is kept as is, and
  // an empty command name is accepted.
  const std::vector<Case> cases = {
      {R"({"cmd":"tts_health","args":{"a":1,"b":"x"}})", "tts_health", json{{"a", 1}, {"b", "x"}}},
      {R"({"cmd":"tts_health"})", "tts_health", json::object()},
      {R"({"cmd":"tts_health","args":null})", "tts_health", json::object()},
      {R"({"cmd":"tts_health","args":[1,2]})", "tts_health", json::array({1, 2})},
      {R"({"cmd":"import","bytes":[0,7,255]})", "import", Bytes{0, 7, 255}},
      {R"({"cmd":"import","bytes":[]})", "import", Bytes{}},
      // The bytes win over arguments given beside them.
      {R"({"cmd":"import","bytes":[1],"args":{"a":1}})", "import", Bytes{1}},
      {R"({"cmd":""})", "", json::object()},
      // Outside the records inside the arguments, of a key given twice the last one counts.
      {R"({"cmd":"a","cmd":"b"})", "b", json::object()},
      {R"({"cmd":"x","args":{"p":1,"p":2}})", "x", json{{"p", 2}}},
      {R"({"cmd":"x","args":{"a":{"b":{"c":1,"c":2}}}})", "x", json{{"a", {{"b", {{"c", 2}}}}}}},
  };
  for (const auto& c : cases) {
    auto read = read_page_call_envelope(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    EXPECT_EQ(read->command, c.command) << c.text;
    EXPECT_EQ(read->payload, c.payload) << c.text;
  }
}

TEST(PageCallEnvelope, RefusesWhatIsNoCall) {
  struct Case {
    std::string text;
    std::string failure;
  };
  // A command name is needed and must be a string, and bytes must be a list of integers from 0 to
  // 255. A repeated key under "settings" is refused, though repeats elsewhere keep the last value.
  // Nesting 200 lists deep fails with the parser's recursion limit.
  const std::vector<Case> cases = {
      {R"([])", kNoName},
      {R"("tts_health")", kNoName},
      {R"({"args":{}})", kNoName},
      {R"({"cmd":5})", kNoName},
      {R"({"cmd":null})", kNoName},
      {R"({"cmd":"x","bytes":"abc"})", kNotBytes},
      {R"({"cmd":"x","bytes":{"0":1}})", kNotBytes},
      {R"({"cmd":"x","bytes":[256]})", kNotBytes},
      {R"({"cmd":"x","bytes":[-1]})", kNotBytes},
      {R"({"cmd":"x","bytes":[1.5]})", kNotBytes},
      {R"({"cmd":"x","bytes":[true]})", kNotBytes},
      {R"({"cmd":"x","bytes":[null]})", kNotBytes},
      // A record's key given twice could mean two things, and its reader would refuse it in
      // a file.
      {R"({"cmd":"x","args":{"settings":{"k":1,"k":2}}})", "duplicate field `k`"},
      {std::string(200, '[') + std::string(200, ']'), "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    auto read = read_page_call_envelope(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.failure) << c.text;
  }
}

TEST(PageCallEnvelope, RefusesTextThatIsNoJsonWithTheParsersReason) {
  // The last text is built with an explicit length of 12, so the NUL inside the string stays in it
  // instead of ending the text.
  const std::vector<std::string> texts = {"", "{", R"({"cmd":"x"} trailing)", "{'cmd':'x'}",
                                          std::string("{\"cmd\":\"x\0\"}", 12)};
  for (const auto& text : texts) {
    auto read = read_page_call_envelope(text);
    ASSERT_FALSE(read) << text;
    EXPECT_TRUE(read.error().starts_with("parse error")) << read.error();
  }
}

}  // namespace
}  // namespace sorelvian
