/*
 * Checks read_json_text, which parses text into an nlohmann::json under a set of JsonReadRules and
 * returns either the value or the reader's error text. A parameterised suite feeds inputs that
 * must be refused and compares the exact message for each. These inputs are too deep, outside the
 * float range, repeat a key where the rules ask for unique keys, are not JSON, or have data after
 * the value. The plain tests show what is still accepted at those limits. The deep inputs come
 * from the hostile_files helpers.
 */
#include "support/json_reading.h"

#include <gtest/gtest.h>

#include "hostile_files.h"

namespace sorelvian {
namespace {

using nlohmann::json;
using testing::nested_arrays;
using testing::nested_objects;

// One refused input: label names the case, rules default to empty, and error is the exact text
// expected.
struct RefusedCase {
  const char* label;
  std::string text;
  JsonReadRules rules;
  std::string error;

  // Makes gtest print only the label, not the text, which can run to thousands of brackets.
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }
};

class ReadJsonTextRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ReadJsonTextRefuses, WithTheReaderText) {
  auto read = read_json_text(GetParam().text, GetParam().rules);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), GetParam().error);
}

// Three distinct keys of a settings record, spliced into the larger texts below.
const std::string kRecord = R"("autoPlay":true,"saveHistory":false,"outputDir":"/a")";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadJsonTextRefuses,
    ::testing::Values(
        RefusedCase{
            "arrays nested deeper than the stack", nested_arrays(), {}, "recursion limit exceeded"},
        RefusedCase{"objects nested deeper than the stack",
                    nested_objects(),
                    {},
                    "recursion limit exceeded"},
        RefusedCase{"a bomb that never closes",
                    std::string(testing::kBombDepth, '['),
                    {},
                    "recursion limit exceeded"},
        RefusedCase{"one level past the limit",
                    nested_arrays(kMaxJsonDepth + 1),
                    {},
                    "recursion limit exceeded"},
        RefusedCase{"a bomb inside a page call",
                    R"({"cmd":"save_settings","args":{"settings":)" + nested_objects() + "}}",
                    kPageCallRules, "recursion limit exceeded"},
        RefusedCase{
            "beyond the float range", R"({"x":1e400})", {}, "number overflow parsing '1e400'"},
        RefusedCase{
            "beyond the negative float range", "[-1e400]", {}, "number overflow parsing '-1e400'"},
        RefusedCase{
            "a settings record naming a key twice",
            R"({"cmd":"save_settings","args":{"settings":{)" + kRecord + R"(,"autoPlay":false}}})",
            kPageCallRules, "duplicate field `autoPlay`"},
        RefusedCase{"a key twice at the depth asked for",
                    R"([{"id":"a","id":"b"}])",
                    {.unique_keys_depth = 2},
                    "duplicate field `id`"},
        RefusedCase{"not JSON",
                    "<html>",
                    {},
                    "parse error at line 1, column 1: syntax error while parsing value - invalid "
                    "literal; last read: '<'"},
        RefusedCase{"a comment",
                    "/* c */ {}",
                    {},
                    "parse error at line 1, column 1: syntax error while parsing value - invalid "
                    "literal; last read: '/'"},
        RefusedCase{"something after the value",
                    "{} {}",
                    {},
                    "parse error at line 1, column 4: syntax error while parsing value - "
                    "unexpected '{'; expected end of input"}),
    [](const auto& info) {
      // gtest test names may hold only letters, digits and underscores, so every other character
      // of the label becomes '_'.
      std::string name;
      for (char c : std::string(info.param.label)) name += std::isalnum((unsigned char)c) ? c : '_';
      return name;
    });

TEST(ReadJsonText, ReadsValuesUpToTheDepthLimit) {
  auto read = read_json_text(nested_arrays(kMaxJsonDepth));
  ASSERT_TRUE(read) << read.error();
  // Deep as it is, the value can be written out again.
  EXPECT_EQ(read->dump(), nested_arrays(kMaxJsonDepth));
  // Whitespace around the value is allowed, and a large in-range float keeps its exact value.
  EXPECT_EQ(read_json_text(" 1.5e300 ")->get<double>(), 1.5e300);
}

TEST(ReadJsonText, OfAKeyGivenTwiceElsewhereTheLastCounts) {
  // The page call's own keys and its arguments' keys, and keys deeper than the records.
  const std::string call = R"({"cmd":"x","cmd":"save_settings","args":{"settings":{)" + kRecord +
                           R"(,"extra":{"k":1,"k":2}},"settings":{"outputDir":"/b"}}})";
  // Only the settings record's own level is checked. The repeated cmd, the second settings under
  // args and the repeated k inside extra are all accepted, and the last of each wins, so the
  // record read is {"outputDir":"/b"}.
  auto read = read_json_text(call, kPageCallRules);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read,
            json::parse(R"({"cmd":"save_settings","args":{"settings":{"outputDir":"/b"}}})"));
  auto plain = read_json_text(R"({"a":1,"a":2})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, json({{"a", 2}}));
}

TEST(ReadJsonText, TwoRecordsAtTheSameDepthMayShareKeyNames) {
  // Uniqueness is checked per object: two records at depth 2 that each use "id" once are fine.
  auto read = read_json_text(R"([{"id":"a"},{"id":"b"}])", {.unique_keys_depth = 2});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->size(), 2u);
}

}  // namespace
}  // namespace sorelvian
