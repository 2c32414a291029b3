/*
 * Runs the page's bridge script in a JavaScriptCore context with a stub __shell message handler
 * that records each posted message and answers it. Results are read back as strings through run.
 * The tests cover how __shell.assetUrl builds URLs, what __shell.invoke posts and how it settles,
 * and how listeners receive events handed over by kEventDeliveryBody. They also check how
 * EventBatch and EventOutbox cut a burst into parts, and that the page cannot swap the bridge out.
 */
#include "shell/bridge_script.h"

#include <jsc/jsc.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/event_batch.h"
#include "shell/event_outbox.h"

namespace sorelvian {
namespace {

// The bridge script run by JavaScriptCore itself, in a context that stands in for the page:
// window.webkit.messageHandlers.__shell answers calls the way the shell's handler does.
class BridgeScript : public ::testing::Test {
 protected:
  // The stub rejects the "fails" command and answers every other command with JSON text that
  // echoes the arguments, with its fields in a fixed order.
  void SetUp() override {
    context_ = jsc_context_new();
    run(R"(
      var window = globalThis;
      window.posted = [];
      window.webkit = { messageHandlers: { __shell: { postMessage(text) {
        const message = JSON.parse(text);
        posted.push(message);
        if (message.cmd === "fails") return Promise.reject(new Error("Command fails not found"));
        return Promise.resolve('{"status":"ok","echoed":' + JSON.stringify(message.args) + ',"a":1}');
      } } } };
    )");
    // The base is given without a trailing slash; assetUrl adds one before the encoded path.
    run(bridge_script("http://127.0.0.1:4567/0123abcd"));
  }
  void TearDown() override { g_object_unref(context_); }
  // A delivery as the shell makes it: the delivery's body called with the list's text.
  void deliver(const std::string& events) {
    // The events list is passed as a JSON-quoted string, not as an array, so the body receives
    // text.
    run("((events) => {" + std::string(kEventDeliveryBody) + "})(" + nlohmann::json(events).dump() +
        ")");
  }

  std::string run(const std::string& code) {
    JSCValue* value = jsc_context_evaluate(context_, code.c_str(), -1);
    // An exception fails the test but evaluation goes on; clearing it keeps later runs from
    // reporting it again.
    if (JSCException* exception = jsc_context_get_exception(context_)) {
      ADD_FAILURE() << jsc_exception_get_message(exception) << " in: " << code;
      jsc_context_clear_exception(context_);
    }
    char* text = jsc_value_to_string(value);
    std::string result = text ? text : "";
    g_free(text);
    g_object_unref(value);
    return result;
  }

  JSCContext* context_ = nullptr;
};

TEST_F(BridgeScript, AssetUrlEncodesTheWholePathAsOneComponent) {
  // Slashes, backslashes, the drive colon, "?", "#", spaces and non-ASCII letters are all
  // percent-encoded, so the path stays one component after the base.
  EXPECT_EQ(run(R"(__shell.assetUrl("C:\\Users\\An\\Documents\\Sorelvian\\giọng 1.wav"))"),
            "http://127.0.0.1:4567/0123abcd/"
            "C%3A%5CUsers%5CAn%5CDocuments%5CSorelvian%5Cgi%E1%BB%8Dng%201.wav");
  EXPECT_EQ(run(R"(__shell.assetUrl("/home/an/a?b#c.wav"))"),
            "http://127.0.0.1:4567/0123abcd/%2Fhome%2Fan%2Fa%3Fb%23c.wav");
}

TEST_F(BridgeScript, InvokeFulfilsWithTheResultAndRejectsWithThePlainText) {
  // A subarray posts only the bytes it views and an ArrayBuffer posts all of its bytes, either way
  // under "bytes" instead of "args". A call without arguments posts an empty object.
  run(R"(
    __shell.invoke("tts_health").then((value) => { window.result = value; });
    __shell.invoke("fails", { a: 1 }).catch((error) => { window.failure = error; });
    __shell.invoke("raw", new Uint8Array([7, 0, 255]).subarray(1));
    __shell.invoke("raw", new Uint8Array([9]).buffer);
  )");
  EXPECT_EQ(run("JSON.stringify(posted)"),
            R"([{"cmd":"tts_health","args":{}},{"cmd":"fails","args":{"a":1}},)"
            R"({"cmd":"raw","bytes":[0,255]},{"cmd":"raw","bytes":[9]}])");
  // The answer's fields keep the order they were sent in.
  EXPECT_EQ(run("JSON.stringify(result)"), R"({"status":"ok","echoed":{},"a":1})");
  // The rejection reaches the page as the error's message text, not as an Error object.
  EXPECT_EQ(run("typeof failure + ': ' + failure"), "string: Command fails not found");
}

TEST_F(BridgeScript, DeliversEventsToTheirListenersUntilTheyStop) {
  // The second listener throws, yet the first still receives the event.
  run(R"(
    window.seen = [];
    __shell.listen("tts-progress", (event) => seen.push(event)).then((stop) => { window.stop = stop; });
    __shell.listen("tts-progress", () => { throw new Error("a broken listener"); });
    __shell.listen("download-progress", (event) => seen.push(event));
    window.console = { error() {} };
  )");
  deliver("[" + event_delivery_entry("tts-progress", R"({"event":"progress","percent":40})") + "]");
  EXPECT_EQ(run("JSON.stringify(seen)"),
            R"([{"event":"tts-progress","id":1,"payload":{"event":"progress","percent":40}}])");

  // stop is the value listen's promise resolved to; after it, the next tts-progress event adds
  // nothing to seen.
  run("stop()");
  deliver("[" + event_delivery_entry("tts-progress", R"({"event":"done"})") + "]");
  EXPECT_EQ(run("seen.length"), "1");
}

// A burst as the shell hands it on: gathered in one batch, then to the page in parts under a
// byte budget, one part after the page has run the one before.
TEST_F(BridgeScript, DeliversABatchInPartsInTheEventsOrder) {
  run(R"(
    window.seen = [];
    __shell.listen("tts-progress", (event) => seen.push(event.payload.n));
    __shell.listen("download-progress", (event) => seen.push("d" + event.payload.n));
  )");
  EventBatch batch;
  std::vector<bool> first;
  for (int n = 0; n < 5; ++n)
    first.push_back(batch.add(event_delivery_entry(n % 2 ? "download-progress" : "tts-progress",
                                                   "{\"n\":" + std::to_string(n) + "}")));
  // Only the first event of a batch asks for the main thread.
  EXPECT_EQ(first, (std::vector<bool>{true, false, false, false, false}));

  std::vector<std::string> parts;
  // With a 60-byte budget the five entries leave in three parts. The loop rereads parts.size()
  // each turn because part_done hands over the next part once the page has run one.
  EventOutbox outbox(60, [&](std::string part) { parts.push_back(std::move(part)); });
  std::vector<std::shared_ptr<const std::string>> entries;
  for (std::string& entry : batch.take())
    entries.push_back(std::make_shared<const std::string>(std::move(entry)));
  outbox.add_events(entries);
  for (std::size_t delivered = 0; delivered < parts.size(); ++delivered) {
    deliver(parts[delivered]);
    outbox.part_done();
  }
  EXPECT_EQ(parts.size(), 3u);
  EXPECT_EQ(run("JSON.stringify(seen)"), R"([0,"d1",2,"d3",4])");
  // take empties the batch, so the next add again reports that it is the first.
  EXPECT_TRUE(batch.take().empty());
  EXPECT_TRUE(batch.add(event_delivery_entry("tts-progress", R"({"n":5})")));
}

TEST_F(BridgeScript, CannotBeReplacedByThePage) {
  // The page's assignment leaves __shell as it was, and running the script again with another base
  // keeps the first base.
  run("window.__shell = { invoke() { return 'forged'; } };");
  EXPECT_EQ(run("typeof __shell.assetUrl"), "function");
  run(bridge_script("http://127.0.0.1:1/other"));
  EXPECT_EQ(run("__shell.assetUrl('/a')"), "http://127.0.0.1:4567/0123abcd/%2Fa");
}

}  // namespace
}  // namespace sorelvian
