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

TEST(DescribeJsonValue, NamesEachKindOfValue) {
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
