#include "shell/page_reply.h"

#include <gtest/gtest.h>

namespace sorelvian {
namespace {

using nlohmann::ordered_json;

TEST(JsonForPage, WritesValuesInTheirOrderAndHandsOnTextACommandWrote) {
  EXPECT_EQ(json_for_page(ordered_json{{"b", 1}, {"a", "Bài"}}), R"({"b":1,"a":"Bài"})");
  const std::string rows = R"([{"id":"/o/j","text":"dòng\n"}])";
  EXPECT_EQ(json_for_page(json_text_value(rows)), rows);
  // Bytes that are no command's text stay a value of their own.
  EXPECT_EQ(json_for_page(ordered_json::binary({'[', ']'})), R"({"bytes":[91,93],"subtype":null})");
}

}  // namespace
}  // namespace sorelvian
