#include "shell/assets/asset_http.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace sorelvian
