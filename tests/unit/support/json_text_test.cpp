/*
 * Fixes the exact text the JSON writing helpers produce. It covers two layouts for doubles, string
 * literals written as-is or escaped down to ASCII, and the short names describe_json_value gives
 * each kind of value for use in messages. Each test is a table of inputs and the texts expected
 * for them.
 */
#include "support/json_text.h"

#include <gtest/gtest.h>

namespace sorelvian {
namespace {

using nlohmann::json;

struct FloatCase {
  double value;
  const char* shortest;
  const char* decimal;
};

TEST(FloatText, ShortestAndDecimalLayouts) {
  // The shortest layout keeps exponents (1e21, 1.5e-7), while the decimal layout writes every
  // digit out. Whole values keep ".0", as in 2.0 and -3.0.
  const FloatCase cases[] = {{2.0, "2.0", "2.0"},
                             {2.5, "2.5", "2.5"},
                             {0.1, "0.1", "0.1"},
                             {-3.0, "-3.0", "-3.0"},
                             {1e21, "1e21", "1000000000000000000000.0"},
                             {1.5e-7, "1.5e-7", "0.00000015"}};
  for (const auto& c : cases) {
    EXPECT_EQ(shortest_float_text(c.value), c.shortest) << c.value;
    EXPECT_EQ(decimal_float_text(c.value), c.decimal) << c.value;
  }
}

struct LiteralCase {
  std::string text;
  const char* as_is;  // json_string_literal
  const char* ascii;  // append_json_ascii_literal
};

// Both forms read back as the same text.
TEST(StringLiteral, EscapesWhatJsonAsksAndBeyondAsciiOnlyWhenAsked) {
  const LiteralCase cases[] = {
      {"", R"("")", R"("")"},
      {"plain text", R"("plain text")", R"("plain text")"},
      {"\"q\" \\ \n\r\t\b\f\x01\x1f\x7f",
       R"("\"q\" \\ \n\r\t\b\f\u0001\u001f)"
       "\x7f\"",
       R"("\"q\" \\ \n\r\t\b\f\u0001\u001f)"
       "\x7f\""},
      {"Bài đọc", "\"Bài đọc\"", R"("B\u00e0i \u0111\u1ecdc")"},
      {std::string("a\0b", 3), R"("a\u0000b")", R"("a\u0000b")"},
      {"😀x", "\"😀x\"", R"("\ud83d\ude00x")"},
  };
  for (const auto& c : cases) {
    std::string ascii;
    append_json_ascii_literal(ascii, c.text);
    EXPECT_EQ(json_string_literal(c.text), c.as_is);
    EXPECT_EQ(ascii, c.ascii);
    // Parsing the ASCII form must give back the original bytes, the embedded NUL included.
    EXPECT_EQ(json::parse(ascii), c.text);
  }
}

TEST(DescribeJsonValue, NamesEachKindOfValue) {
  // Integers and floats are told apart by their stored type, not their value, so json(2.0) is a
  // floating point shown as 2.0. Strings are shown as escaped literals.
  const std::pair<json, const char*> cases[] = {{json(nullptr), "null"},
                                                {json(true), "boolean `true`"},
                                                {json(5), "integer `5`"},
                                                {json(-1), "integer `-1`"},
                                                {json(2.5), "floating point `2.5`"},
                                                {json(2.0), "floating point `2.0`"},
                                                {json("abc"), "string \"abc\""},
                                                {json("a\"b\\c\n"), "string \"a\\\"b\\\\c\\n\""},
                                                {json::object(), "map"},
                                                {json::array(), "sequence"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(describe_json_value(value), text);
}

}  // namespace
}  // namespace sorelvian
