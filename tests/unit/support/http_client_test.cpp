/*
 * Runs HttpClient against a FakeServer that replays scripted replies for each method and path. A
 * reply script holds a status, optional headers, and either a body or timed chunks, plus flags
 * that cut the connection or send bytes past the body. fetch returns the whole reply or an error
 * text. stream passes the head to one callback and each chunk to another, and a chunk callback
 * that returns false ends the exchange. server.requests() records what actually reached the
 * server, so the tests check both what the client reports and what was sent.
 */
#include "support/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_server.h"
#include "temp_home.h"

namespace sorelvian {
namespace {

using nlohmann::json;
using testing::FakeServer;
using testing::TempHome;

class HttpClientTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so home exists before HttpClient::create runs, and
  // client is destroyed before home.
  TempHome home;
  // Takes the created client straight out of the result; every test here relies on creation
  // succeeding.
  HttpClient client = HttpClient::create().value();
};

TEST_F(HttpClientTest, HandsOverChunksAsTheyArriveWithTheHead) {
  // The 50 ms pause before the second chunk keeps it apart from the first, so the chunk handler is
  // called twice.
  FakeServer server(
      {{"POST /stream",
        {{{"status", 200}, {"chunks", {{{"data", "one"}}, {{"data", "two"}, {"delay_ms", 50}}}}}}}},
      home.root());
  std::vector<std::string> chunks;
  long seen_status = 0;
  auto head = client.stream(
      {.method = "POST",
       .url = server.url("/stream"),
       .headers = {{"Authorization", "Bearer abc"}, {"Content-Type", "application/json"}},
       .body = R"({"a":1})"},
      [&](const HttpResponseHead& h) {
        // Returning true lets the exchange go on into the body.
        seen_status = h.status;
        return true;
      },
      [&](std::string_view chunk) {
        chunks.emplace_back(chunk);
        return true;
      });
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(seen_status, 200);
  EXPECT_THAT(chunks, ::testing::ElementsAre("one", "two"));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The fake server stores header names in lower case, so the lookup uses "authorization" although
  // the request sent "Authorization".
  EXPECT_EQ(requests[0].headers["authorization"], "Bearer abc");
  EXPECT_EQ(requests[0].body, R"({"a":1})");
}

// Each failure names its cause as libcurl gives it, except the bare text for a server that
// cannot be reached or does not answer in time.
TEST_F(HttpClientTest, FailureTextsTellSendingFromReadingTheBodyAndNameTheCause) {
  // /slow sends one chunk and then waits 600000 ms (ten minutes), far past the 500 ms timeout
  // below. /cut sends part of a body and drops the connection. /loop redirects to itself until the
  // client's redirect limit is reached.
  FakeServer server(
      {{"GET /slow",
        {{{"status", 200},
          {"chunks", {{{"data", "early"}}, {{"data", "late"}, {"delay_ms", 600'000}}}}}}},
       {"GET /cut", {{{"status", 200}, {"chunks", {{{"data", "part"}}}}, {"cut", true}}}},
       {"GET /loop", {{{"status", 302}, {"headers", {{"Location", "/loop"}}}}}}},
      home.root());
  auto slow = client.fetch({.url = server.url("/slow"), .timeout = std::chrono::milliseconds(500)});
  ASSERT_FALSE(slow);
  // The early chunk has already arrived, so this failure happens while the body is being read.
  EXPECT_EQ(slow.error(), "Timeout was reached");

  auto cut = client.fetch({.url = server.url("/cut")});
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "Transferred a partial file");

  auto loop = client.fetch({.url = server.url("/loop")});
  ASSERT_FALSE(loop);
  // Running out of redirects happens before any body arrives, so the error gets the sending prefix
  // with the requested URL.
  EXPECT_EQ(loop.error(), "error sending request for url (" + server.url("/loop") +
                              "): Number of redirects hit maximum amount");

  // The test relies on nothing listening at this address, and the 2 s timeout bounds the wait if
  // something there never answers.
  std::string nobody = "http://127.0.0.1:9/health";
  auto refused = client.fetch({.url = nobody, .timeout = std::chrono::seconds(2)});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "error sending request for url (" + nobody + ")");
}

TEST_F(HttpClientTest, AHandlerCanStopTheExchangeWithoutAFailure) {
  // /long holds its second chunk back for 2000 ms, so a client that ignored the stop would wait
  // for it and count 2.
  FakeServer server(
      {{"GET /long",
        {{{"status", 200}, {"chunks", {{{"data", "a"}}, {{"data", "b"}, {"delay_ms", 2000}}}}}}}},
      home.root());
  int chunks = 0;
  // No head handler is given. The chunk handler returns false on the first chunk, which ends the
  // exchange, and stream still reports success.
  auto head = client.stream({.url = server.url("/long")}, nullptr, [&](std::string_view) {
    ++chunks;
    return false;
  });
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(chunks, 1);
}

// A reply longer than its Content-Length leaves the rest of it on the connection: the retry
// must not read that as its own reply. Whether curl itself notices depends on timing, so the
// pair is tried several times.
TEST_F(HttpClientTest, AConnectionLeftWithTheRestOfABodyIsNotUsedAgain) {
  constexpr int kPairs = 8;
  // Each pair scripts a reply whose body is followed by extra bytes on the same connection, then a
  // clean reply. The server hands them out in order to successive requests.
  json replies = json::array();
  for (int i = 0; i < kPairs; ++i) {
    replies.push_back({{"status", 200}, {"body", "PK-short"}, {"excess", "-and-the-rest-of-it"}});
    replies.push_back({{"status", 200}, {"body", "PK-whole"}});
  }
  FakeServer server({{"GET /archive.zip", replies}}, home.root());
  for (int i = 0; i < kPairs; ++i) {
    auto first = client.fetch({.url = server.url("/archive.zip")});
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->body, "PK-short");
    auto retry = client.fetch({.url = server.url("/archive.zip")});
    ASSERT_TRUE(retry) << "pair " << i << ": " << retry.error();
    // Getting "-and-the-rest-of-it" or a mix here would mean the dirty connection was reused.
    EXPECT_EQ(retry->body, "PK-whole");
  }
}

TEST_F(HttpClientTest, SpeaksNothingButHttpAndTheSchemesARequestAllows) {
  // A file URL pointing at a real file shows that the refusal comes from the scheme, not from a
  // missing target.
  testing::write_file(home.root() / "secret.txt", "a file of this machine");
  const std::string file_url = "file://" + (home.root() / "secret.txt").string();
  auto file = client.fetch({.url = file_url});
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "error sending request for url (" + file_url + "): Unsupported protocol");

  FakeServer server({{"GET /moved", {{{"status", 302}, {"headers", {{"Location", "/final"}}}}}},
                     {"GET /final", {{{"status", 200}, {"body", "followed"}}}}},
                    home.root());
  // redirect_protocols limits where a redirect may lead. The 302 to plain http is refused as an
  // unsupported protocol, and the request count of 1 shows /final was never asked for.
  auto https_only = client.fetch({.url = server.url("/moved"), .redirect_protocols = "https"});
  ASSERT_FALSE(https_only);
  EXPECT_EQ(https_only.error(),
            "error sending request for url (" + server.url("/moved") + "): Unsupported protocol");
  ASSERT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientTest, ARedirectionIsPutToTheRequestResolvedBeforeItIsFollowed) {
  // The relative Location "final?a=1" is resolved against /moved, giving /final?a=1 with its
  // query, before on_redirect sees it.
  FakeServer server({{"GET /moved", {{{"status", 302}, {"headers", {{"Location", "final?a=1"}}}}}},
                     {"GET /final", {{{"status", 200}, {"body", "followed"}}}}},
                    home.root());
  std::vector<std::string> asked;
  // The first pass refuses the redirect: stream still succeeds, but neither the head handler nor
  // the body handler runs. The second pass allows it, and the followed reply's head and body
  // arrive.
  for (bool allow : {false, true}) {
    bool head_seen = false;
    std::string body;
    auto head = client.stream(
        {.url = server.url("/moved"),
         .on_redirect =
             [&](const std::string& target) {
               asked.push_back(target);
               return allow;
             }},
        [&](const HttpResponseHead&) {
          head_seen = true;
          return true;
        },
        [&](std::string_view chunk) {
          body.append(chunk);
          return true;
        });
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head_seen, allow);
    EXPECT_EQ(body, allow ? "followed" : "");
  }
  EXPECT_EQ(asked, std::vector<std::string>(2, server.url("/final?a=1")));
  // The refused redirection was never requested.
  ASSERT_EQ(server.requests().size(), 3u);
  // The requests are /moved, /moved, /final?a=1, so index 2 is the one that was followed, and its
  // query was kept.
  EXPECT_EQ(server.requests()[2].path, "/final?a=1");
}

TEST(HttpStatusText, NamesKnownCodesAndMarksUnknownOnes) {
  // The code is joined to its reason phrase; an unknown code keeps its number and gets a
  // placeholder instead.
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  EXPECT_EQ(http_status_text(503), "503 Service Unavailable");
  EXPECT_EQ(http_status_text(299), "299 <unknown status code>");
}

}  // namespace
}  // namespace sorelvian
