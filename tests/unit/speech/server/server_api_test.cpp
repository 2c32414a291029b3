/*
 * Tests the parsing of the server's voice list and the JSON writing of the server records.
 * Parameterized read cases feed raw bodies to parse_voice_list and compare the parsed list. A
 * voice can be an object whose members come in any order, with unknown members skipped, or a
 * five-element sequence. Refuse cases only check that the result is not ok. Write cases compare
 * to_json(...).dump() with exact text, which fixes both the field order and how an absent optional
 * is written.
 */
#include "speech/server/server_api.h"

#include <gtest/gtest.h>

#include "hostile_files.h"

namespace sorelvian {
namespace {

// Every accepted sample describes a voice with this fixed name, details and has_rvc = true, so
// only the id and the optional type vary between cases.
VoiceInfo voice(std::string id, std::optional<std::string> type) {
  return {std::move(id), "Giọng", "Miền Nam", true, std::move(type)};
}

// name becomes the test-name suffix through the lambda at the end of the instantiation. expected
// is compared with operator==, so element order in the parsed list matters.
struct ReadCase {
  const char* name;
  std::string body;
  std::vector<VoiceInfo> expected;
};

class VoiceListReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(VoiceListReadTest, Reads) {
  auto voices = parse_voice_list(GetParam().body);
  // ASSERT stops the test before *voices is dereferenced on a failed result, and the streamed
  // error text shows why the body was refused.
  ASSERT_TRUE(voices.ok()) << voices.error();
  EXPECT_EQ(*voices, GetParam().expected);
}

// In TypeNullOrAbsent, the second object lists its members in another order and has no type, and
// both objects read as a null type. In OtherMembersSkipped, duplicate keys nested inside an
// unknown member are accepted; only duplicates at the record level are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceListReadTest,
    ::testing::Values(
        ReadCase{"Empty", " [ ] \n", {}},
        ReadCase{
            "ObjectWithType",
            R"([{"id":"a","name":"Giọng","details":"Miền Nam","has_rvc":true,"type":"default"}])",
            {voice("a", "default")}},
        ReadCase{"TypeNullOrAbsent",
                 R"([{"id":"a","name":"Giọng","details":"Miền Nam","has_rvc":true,"type":null},
                     {"details":"Miền Nam","has_rvc":true,"name":"Giọng","id":"b"}])",
                 {voice("a", std::nullopt), voice("b", std::nullopt)}},
        ReadCase{"OtherMembersSkippedWhateverTheirValue",
                 R"([{"id":"a","extra":{"x":1,"x":2},"name":"Giọng","details":"Miền Nam",
                      "has_rvc":true,"speed":[1,2]}])",
                 {voice("a", std::nullopt)}},
        ReadCase{"SequenceForm",
                 R"([["a","Giọng","Miền Nam",true,"default"],["b","Giọng","Miền Nam",true,null]])",
                 {voice("a", "default"), voice("b", std::nullopt)}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefuseCase {
  const char* name;
  std::string body;
};

class VoiceListRefuseTest : public ::testing::TestWithParam<RefuseCase> {};

TEST_P(VoiceListRefuseTest, Refuses) {
  EXPECT_FALSE(parse_voice_list(GetParam().body).ok());
}

// The refusals include a missing has_rvc, a repeated member at record level, wrong value types,
// and sequences of four or six elements. They also include trailing content after the array, bytes
// that are not UTF-8, and deep nesting from the hostile_files helpers, even inside a member the
// reader would otherwise skip.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceListRefuseTest,
    ::testing::Values(
        RefuseCase{"NoHasRvc", R"([{"id":"a","name":"n","details":"d"}])"},
        RefuseCase{"IdTwice", R"([{"id":"a","id":"b","name":"n","details":"d","has_rvc":true}])"},
        RefuseCase{"OtherMemberTwice",
                   R"([{"id":"a","x":1,"x":1,"name":"n","details":"d","has_rvc":true}])"},
        RefuseCase{"HasRvcNotABool", R"([{"id":"a","name":"n","details":"d","has_rvc":1}])"},
        RefuseCase{"TypeNotText",
                   R"([{"id":"a","name":"n","details":"d","has_rvc":true,"type":2}])"},
        RefuseCase{"IdNull", R"([{"id":null,"name":"n","details":"d","has_rvc":true}])"},
        RefuseCase{"SequenceOfFour", R"([["a","n","d",true]])"},
        RefuseCase{"SequenceOfSix", R"([["a","n","d",true,null,1]])"},
        RefuseCase{"ElementNeitherObjectNorSequence", R"([1])"},
        RefuseCase{"NotAnArray", R"({"voices":[]})"},
        RefuseCase{"SomethingAfterTheArray", R"([] [])"}, RefuseCase{"NotJson", "<html>"},
        RefuseCase{"InvalidUtf8", "[[\"\xff\",\"n\",\"d\",true,null]]"},
        RefuseCase{"NestingBomb", "[" + testing::nested_arrays() + "]"},
        RefuseCase{"NestingBombInAnOtherMember",
                   R"([{"id":"a","name":"n","details":"d","has_rvc":true,"x":)" +
                       testing::nested_objects() + "}]"}),
    [](const auto& info) { return std::string(info.param.name); });

// The unknown member "lang" is read but not kept. Writing the voice back gives only the five known
// fields, with the absent type written as null.
TEST(VoiceInfoWriting, OtherMembersAreDropped) {
  auto read = parse_voice_list(
      R"([{"id":"a","name":"Giọng","details":"Miền Nam","has_rvc":true,"lang":"vi"}])");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(to_json(read->at(0)).dump(),
            R"({"id":"a","name":"Giọng","details":"Miền Nam","has_rvc":true,"type":null})");
}

// written is an ordered_json, so its dump keeps insertion order. text is the exact string that
// dump must equal.
struct WriteCase {
  const char* name;
  nlohmann::ordered_json written;
  std::string text;
};

class RecordWriting : public ::testing::TestWithParam<WriteCase> {};

// The page gets the fields in the records' own order; ServerStatus leaves an absent field out,
// VoiceInfo writes an absent type as null.
TEST_P(RecordWriting, KeepsTheFieldOrder) {
  EXPECT_EQ(GetParam().written.dump(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecordWriting,
    ::testing::Values(
        WriteCase{"StatusAlone", to_json(ServerStatus{false, std::nullopt, std::nullopt}),
                  R"({"server_ready":false})"},
        WriteCase{"StatusWithADevice", to_json(ServerStatus{true, "cpu", std::nullopt}),
                  R"({"server_ready":true,"device":"cpu"})"},
        WriteCase{"StatusWithAMessage", to_json(ServerStatus{false, std::nullopt, "down"}),
                  R"({"server_ready":false,"message":"down"})"},
        WriteCase{"VoiceWithAType", to_json(voice("a", "default")),
                  R"({"id":"a","name":"Giọng","details":"Miền Nam","has_rvc":true,)"
                  R"("type":"default"})"},
        WriteCase{"VoiceWithoutAType", to_json(voice("b", std::nullopt)),
                  R"({"id":"b","name":"Giọng","details":"Miền Nam","has_rvc":true,"type":null})"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorelvian
