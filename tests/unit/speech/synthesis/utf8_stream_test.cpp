/*
 * Checks Utf8StreamDecoder, which turns bytes arriving in chunks into UTF-8 text. Each invalid
 * sequence becomes one replacement mark, and an incomplete character is held back until a later
 * decode call brings the rest of it.
 */
#include "speech/synthesis/utf8_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorelvian {
namespace {

using ::testing::IsEmpty;

// Feeding one byte per call must give the same output as one call over the whole stream, including
// the streams with invalid bytes.
TEST(Utf8StreamDecoder, GivesTheSameTextWhateverTheChunkBoundaries) {
  const std::vector<std::string> streams = {
      "Tiếng Việt có dấu: ă â đ ê ô ơ ư, ạ ả ấ ầ ẩ ẫ ậ", "emoji \xF0\x9F\x98\x80 end",
      "bad \x80 \xC3( \xE1\xBB \xF0\x9F\x98 \xED\xA0\x80 \xF4\x90\x80\x80 \xC0\xAF \xFF",
      "\xE1\xBB\x87\xE1"};
  for (const auto& stream : streams) {
    const std::string whole = Utf8StreamDecoder().decode(stream);
    Utf8StreamDecoder bytewise;
    std::string pieces;
    for (char c : stream) pieces += bytewise.decode(std::string_view(&c, 1));
    EXPECT_EQ(pieces, whole) << stream;
  }
}

TEST(Utf8StreamDecoder, ReplacesEachMaximalInvalidSequenceOnce) {
  // r is the replacement text that each invalid sequence is expected to become.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string text;
  };
  for (const auto& [bytes, text] : std::vector<Case>{
           {"a\x80"
            "b",
            "a" + r + "b"},
           {"\xC3(", r + "("},
           {"\xE1\xBB(", r + "("},               // a broken three-byte letter: one mark
           {"\xF0\x9F\x98(", r + "("},           // a broken four-byte one: one mark
           {"\xED\xA0\x80", r + r + r},          // surrogates are not UTF-8
           {"\xC0\xAF", r + r},                  // nor overlong forms
           {"\xF4\x90\x80\x80", r + r + r + r},  // nor anything above U+10FFFF
           {"\xE1\xBB\x87", "\xE1\xBB\x87"},     // ệ
       }) {
    EXPECT_EQ(Utf8StreamDecoder().decode(bytes), text) << ::testing::PrintToString(bytes);
  }
}

TEST(Utf8StreamDecoder, HoldsBackAnIncompleteCharacterUntilItsLastByte) {
  Utf8StreamDecoder decoder;
  // The incomplete character's first byte is kept rather than replaced, the next call's bytes
  // complete it, and an empty input afterwards yields nothing.
  EXPECT_EQ(decoder.decode("a\xE1"), "a");
  EXPECT_EQ(decoder.decode("\xBB"), "");
  EXPECT_EQ(decoder.decode("\x87"
                           "b"),
            "\xE1\xBB\x87"
            "b");
  EXPECT_THAT(decoder.decode(""), IsEmpty());
}

}  // namespace
}  // namespace sorelvian
