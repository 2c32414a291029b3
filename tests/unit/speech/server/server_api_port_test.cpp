// tts_health and tts_list_voices on the page's road, against a scripted server on the speech
// server's own port.

#include <gtest/gtest.h>

#include "core/shared_state.h"
#include "fake_server.h"
#include "port_support.h"

namespace sorelvian {
namespace {

using nlohmann::json;
using testing::FakeServer;
using testing::SettledApp;

struct HealthCase {
  const char* name;
  json reply;  // the scripted /health response; null for no server at all
  nlohmann::ordered_json expected;
};

// Each case gets its own SettledApp, so no state is shared between cases.
class HealthTest : public ::testing::TestWithParam<HealthCase> {
 protected:
  SettledApp app;
};

TEST_P(HealthTest, ReportsWhatTheServerSays) {
  const auto& c = GetParam();
  std::optional<FakeServer> server;
  // The scripted server answers "GET /health" with the single reply on port 7787, the port named
  // in the expected connection error.
  if (!c.reply.is_null())
    server.emplace(json{{"GET /health", json::array({c.reply})}}, app->home().root() / "fake",
                   7787);
  auto status = app->invoke("tts_health");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(*status, c.expected);
  if (server) {
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    // The health check goes out without a bearer token, unlike the voice list below.
    EXPECT_FALSE(requests[0].headers.contains("authorization"));
  }
}

// One scripted HTTP response: a status code and a raw body.
json reply(int status, const std::string& body) {
  return {{"status", status}, {"body", body}};
}

// On 200, a body that is not JSON or a ready value that is not a bool still counts as ready.
// device is kept only when it is a string, and the message of a ready:false reply is dropped. On
// other statuses the JSON message is used, or else the status line, including "<unknown status
// code>" for 599.
INSTANTIATE_TEST_SUITE_P(
    Cases, HealthTest,
    ::testing::Values(
        HealthCase{"NotStarted",
                   nullptr,
                   {{"server_ready", false},
                    {"message", "error sending request for url (http://127.0.0.1:7787/health)"}}},
        HealthCase{"ReadyFalse",
                   reply(200, R"({"ready":false,"message":"loading"})"),
                   {{"server_ready", false}}},
        HealthCase{"OnlyADevice",
                   reply(200, R"({"device":"cuda:0"})"),
                   {{"server_ready", true}, {"device", "cuda:0"}}},
        HealthCase{"NotJson", reply(200, "OK"), {{"server_ready", true}}},
        HealthCase{
            "ReadyNotABool", reply(200, R"({"ready":"yes","device":5})"), {{"server_ready", true}}},
        HealthCase{"UnavailableWithAMessage",
                   reply(503, R"({"message":"Đang tải mô hình","device":"cpu"})"),
                   {{"server_ready", false}, {"message", "Đang tải mô hình"}}},
        HealthCase{"UnavailableWithoutJson",
                   reply(503, "<html>busy</html>"),
                   {{"server_ready", false}, {"message", "HTTP 503 Service Unavailable"}}},
        HealthCase{"UnknownStatus",
                   reply(599, R"({"message":7})"),
                   {{"server_ready", false}, {"message", "HTTP 599 <unknown status code>"}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct VoicesCase {
  const char* name;
  json reply;
  // Either the expected voice list or the expected error text; the test compares whichever side
  // applies.
  CommandReply expected;
};

class VoicesTest : public ::testing::TestWithParam<VoicesCase> {
 protected:
  SettledApp app;
};

TEST_P(VoicesTest, ReadsTheListOrFailsWithItsText) {
  const auto& c = GetParam();
  std::optional<FakeServer> server;
  if (!c.reply.is_null())
    server.emplace(json{{"GET /api/voices", json::array({c.reply})}}, app->home().root() / "fake",
                   7787);
  auto voices = app->invoke("tts_list_voices");
  // Success and failure must agree before contents are compared, and the message printed on
  // mismatch shows whichever side the call produced.
  ASSERT_EQ(voices.ok(), c.expected.ok()) << (voices.ok() ? voices->dump() : voices.error());
  if (voices.ok()) {
    EXPECT_EQ(*voices, *c.expected);
  } else {
    EXPECT_EQ(voices.error(), c.expected.error());
  }
  if (server) {
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    // The token is read from the app's ServerToken state, so the header must match what the app
    // holds.
    EXPECT_EQ(requests[0].headers["authorization"],
              "Bearer " + app->app().state<ServerToken>().value);
  }
}

// A missing field, a repeated key and a body cut short all produce this same message.
const std::string kUndecodable = "JSON parsing failed: error decoding response body";

// Elements may be objects or arrays of [id, name, details, has_rvc, type], and the server's order
// is kept. An object's "lang" is dropped and its type becomes null. Error replies keep the status
// line and body text.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoicesTest,
    ::testing::Values(
        VoicesCase{"InTheServersOrder",
                   reply(200, R"([{"id":"b","name":"B","details":"d","has_rvc":false,"lang":"vi"},
                                  ["a","A","d",true,"default"]])"),
                   nlohmann::ordered_json::array({{{"id", "b"},
                                                   {"name", "B"},
                                                   {"details", "d"},
                                                   {"has_rvc", false},
                                                   {"type", nullptr}},
                                                  {{"id", "a"},
                                                   {"name", "A"},
                                                   {"details", "d"},
                                                   {"has_rvc", true},
                                                   {"type", "default"}}})},
        VoicesCase{"Empty", reply(200, " [] "), json::array()},
        VoicesCase{"AnElementWithoutHasRvc", reply(200, R"([{"id":"a","name":"A","details":"d"}])"),
                   fail(kUndecodable)},
        VoicesCase{"AnElementRepeatingItsId",
                   reply(200, R"([{"id":"a","id":"a","name":"A","details":"d","has_rvc":true}])"),
                   fail(kUndecodable)},
        VoicesCase{
            "ABodyCutShort",
            {{"status", 200}, {"chunks", json::array({{{"data", R"([{"id":)"}}})}, {"cut", true}},
            fail(kUndecodable)},
        VoicesCase{"Refused", reply(401, "token không hợp lệ"),
                   fail("Server returned error 401 Unauthorized: token không hợp lệ")},
        VoicesCase{"NotStarted", nullptr,
                   fail("HTTP request list voices failed: error sending request for url "
                        "(http://127.0.0.1:7787/api/voices)")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorelvian
