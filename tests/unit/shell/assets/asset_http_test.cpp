#include "shell/assets/asset_http.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorelvian {
namespace {

TEST(AssetRequestHead, ReadsTheRequestLineAndTheHeadersThatMatter) {
  auto request = parse_request_head(
      "GET /s/%2Fa.wav?t=1 HTTP/1.1\r\nhost: 127.0.0.1:80\r\nRANGE:  bytes=0-1 \r\n"
      "Connection: close\r\nAccept: */*");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "GET");
  EXPECT_EQ(request->target, "/s/%2Fa.wav?t=1");
  EXPECT_EQ(request->host, "127.0.0.1:80");
  EXPECT_EQ(request->range, "bytes=0-1");
  EXPECT_FALSE(request->keep_alive);
  EXPECT_FALSE(request->has_body);

  auto old = parse_request_head("HEAD / HTTP/1.0\r\nContent-Length: 3");
  ASSERT_TRUE(old);
  EXPECT_FALSE(old->keep_alive);
  EXPECT_TRUE(old->has_body);
  EXPECT_TRUE(parse_request_head("GET / HTTP/1.1"));
}

TEST(AssetRequestHead, RefusesWhatCannotBeReadSafely) {
  for (const char* head :
       {"", "GET", "GET /", "GET / HTTP/2", "GET / HTTP/1.1\r\nno colon here",
        "GET / HTTP/1.1\r\n: empty name", "GET / HTTP/1.1\r\nHost: a\r\nHost: b"})
    EXPECT_FALSE(parse_request_head(head)) << head;
}

TEST(AssetPathDecoding, DecodesEveryEscapeAndRefusesBrokenOnes) {
  EXPECT_EQ(percent_decode("%2Fhome%2Fan%2Fgi%E1%BB%8Dng%201.wav"), "/home/an/giọng 1.wav");
  EXPECT_EQ(percent_decode("C%3A%5Ca+b"), "C:\\a+b");
  for (const char* broken : {"%", "%2", "%zz", "a%0", "%00"})
    EXPECT_FALSE(percent_decode(broken)) << broken;
}

std::string repeated(const std::string& range, std::size_t count) {
  std::string header = "bytes=" + range;
  for (std::size_t i = 1; i < count; ++i) header += "," + range;
  return header;
}

std::string described(const RangeChoice& choice) {
  auto one = [](const ByteRange& range) {
    return std::to_string(range.first) + "-" + std::to_string(range.last);
  };
  if (std::holds_alternative<WholeFile>(choice)) return "whole file";
  if (std::holds_alternative<Unsatisfiable>(choice)) return "unsatisfiable";
  if (const auto* range = std::get_if<ByteRange>(&choice)) return one(*range);
  std::string parts;
  for (const auto& range : std::get<ByteRanges>(choice)) parts += "[" + one(range) + "]";
  return parts;
}

TEST(AssetRangeChoice, ServesEachByteOnceAndKeepsTheOrderAsked) {
  struct Case {
    std::string header;
    std::uint64_t size;
    RangeChoice expected;
  };
  // Single bytes with a gap between each two: nothing to merge.
  auto spaced_header = [](std::size_t count) {
    std::string header = "bytes=0-0";
    for (std::size_t i = 1; i < count; ++i)
      header += "," + std::to_string(i * 2) + "-" + std::to_string(i * 2);
    return header;
  };
  auto spaced_ranges = [](std::size_t count) {
    ByteRanges parts;
    for (std::uint64_t i = 0; i < count; ++i) parts.push_back({i * 2, i * 2});
    return parts;
  };
  const Case cases[] = {
      // What a player asks.
      {"bytes=0-", 1000, ByteRange{0, 999}},
      {"bytes=500-", 1000, ByteRange{500, 999}},
      {"bytes=10-19", 1000, ByteRange{10, 19}},
      {"bytes=-5", 1000, ByteRange{995, 999}},
      {"bytes=900-5000", 1000, ByteRange{900, 999}},
      {"bytes=-5000", 1000, ByteRange{0, 999}},
      {"bytes = 0-", 1000, WholeFile{}},
      // The same bytes asked again and again go out once.
      {repeated("0-", 60), 1000, ByteRange{0, 999}},
      {repeated("0-", kMaxRanges), 1000, ByteRange{0, 999}},
      {repeated("-1", 60), 1000, ByteRange{999, 999}},
      {"bytes=0-499,200-999", 1000, ByteRange{0, 999}},
      {"bytes=-5,995-", 1000, ByteRange{995, 999}},
      // Touching ranges become one; a gap of a single byte keeps them apart.
      {"bytes=0-9,10-19", 1000, ByteRange{0, 19}},
      {"bytes=10-19,0-9", 1000, ByteRange{0, 19}},
      {"bytes=0-9,11-19", 1000, ByteRanges{{0, 9}, {11, 19}}},
      // A merged range takes the place of the first of its ranges asked.
      {"bytes=990-,10-19,-3,12-15", 1000, ByteRanges{{990, 999}, {10, 19}}},
      {"bytes=20-29,0-9,25-40", 1000, ByteRanges{{20, 40}, {0, 9}}},
      {"bytes=50-59,0-9,5-52", 1000, ByteRange{0, 59}},
      {"bytes=40-49,0-4,20-29,3-8", 1000, ByteRanges{{40, 49}, {0, 8}, {20, 29}}},
      // Ranges past the end are left out before merging.
      {"bytes=5-6,1000-", 1000, ByteRange{5, 6}},
      {"bytes=1000-,0-0,2000-,1-1", 1000, ByteRange{0, 1}},
      {"bytes=1000-,2000-", 1000, Unsatisfiable{}},
      {"bytes=-0", 1000, Unsatisfiable{}},
      {"bytes=0-", 0, Unsatisfiable{}},
      {"bytes=-1", 0, Unsatisfiable{}},
      // The last byte of the largest file still merges with what touches it.
      {"bytes=-1,18446744073709551613-", UINT64_MAX, ByteRange{UINT64_MAX - 2, UINT64_MAX - 1}},
      // As many ranges as are served, and one more.
      {spaced_header(kMaxRanges), 1000, spaced_ranges(kMaxRanges)},
      {spaced_header(kMaxRanges + 1), 1000, WholeFile{}},
      {repeated("0-", kMaxRanges + 1), 1000, WholeFile{}},
      // A header that cannot be read gets the whole file, whatever else it asks.
      {"bytes=0-1,20-10", 1000, WholeFile{}},
      {"bytes=20-10", 1000, WholeFile{}},
      {"bytes=0-1,", 1000, WholeFile{}},
      {"bytes=a-b", 1000, WholeFile{}},
      {"bytes=--1", 1000, WholeFile{}},
      {"bytes=18446744073709551616-", 1000, WholeFile{}},
      {"items=0-1", 1000, WholeFile{}},
  };
  for (const auto& c : cases) {
    RangeChoice chosen = choose_range(c.header, c.size);
    EXPECT_EQ(described(chosen), described(c.expected))
        << c.header.substr(0, 80) << " over " << c.size;
  }
  EXPECT_TRUE(std::holds_alternative<WholeFile>(choose_range(std::nullopt, 1000)));
}

}  // namespace
}  // namespace sorelvian
