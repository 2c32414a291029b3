/*
 * Table-driven test of is_valid_utf8 and lossy_utf8. Each case gives bytes, whether they are
 * well-formed UTF-8, and what lossy_utf8 must turn them into, with U+FFFD standing for bad bytes.
 */
#include <gtest/gtest.h>

#include "platform/os_text.h"

namespace sorelvian {
namespace {

struct TextCase {
  const char* name;
  std::string bytes;
  bool valid;
  std::string lossy;
};

// Makes gtest print the case name instead of raw bytes that may not be printable.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class OsText : public ::testing::TestWithParam<TextCase> {};

TEST_P(OsText, ChecksAndReplacesIllFormedUtf8) {
  EXPECT_EQ(is_valid_utf8(GetParam().bytes), GetParam().valid);
  EXPECT_EQ(lossy_utf8(GetParam().bytes), GetParam().lossy);
}

const std::string kFffd = "\xEF\xBF\xBD";

// A sequence cut short becomes one replacement. Overlong forms, surrogates and code points past
// U+10FFFF give one replacement per byte. The lambda makes each case's name the test name's
// suffix.
INSTANTIATE_TEST_SUITE_P(
    Sequences, OsText,
    ::testing::Values(
        TextCase{"ascii", "abc", true, "abc"},
        TextCase{"vietnamese_and_four_byte", "Tài liệu \xF0\x9F\x8E\xB5", true,
                 "Tài liệu \xF0\x9F\x8E\xB5"},
        TextCase{"stray_continuation", "a\x80z", false, "a" + kFffd + "z"},
        TextCase{"cut_short_sequence_is_one_replacement", "a\xE1\xBAz", false, "a" + kFffd + "z"},
        TextCase{"sequence_cut_at_the_end", "ab\xF0\x9F\x8E", false, "ab" + kFffd},
        TextCase{"overlong_slash", "\xC0\xAF", false, kFffd + kFffd},
        TextCase{"surrogate", "\xED\xA0\x80", false, kFffd + kFffd + kFffd},
        TextCase{"past_u10ffff", "\xF4\x90\x80\x80", false, kFffd + kFffd + kFffd + kFffd},
        TextCase{"invalid_lead", "\xFF", false, kFffd}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorelvian
