// Starting, watching and ending the speech server on its own port: the stale-server sweep,
// the readiness wait and the start sequence with scripted runtimes, and the real reference
// server that ships with the program.

#include "speech/server/server_lifecycle.h"
#include "speech/setup/autostart.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "core/shared_state.h"
#include "platform/listening_pids.h"
#include "port_support.h"
#include "process_watch.h"
#include "server_tree.h"
#include "speech/server/server_launch.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::eventually;
using testing::process_ended;
using testing::read_file;
using testing::run_task;
using testing::ServerTree;
using testing::SettledApp;
using testing::write_file;

const json kStarting = {{"event", "server_starting"}};
const json kReady = {{"event", "server_ready"}, {"message", "TTS server sẵn sàng"}};

json server_error(const std::string& message) {
  return {{"event", "server_error"}, {"message", message}};
}

class ServerLifecycleTest : public ::testing::Test {
 protected:
  SettledApp app;
  ServerTree tree{app->home().root() / "tree"};

  const AppHandle& handle() { return app->app(); }
  const std::string& token() { return handle().state<ServerToken>().value; }
  const HttpClient& client() { return handle().state<HttpClient>(); }

  ServerStartSettings settings(int limit = kReadinessLimitSeconds) {
    return {tree.origin(), limit};
  }

  void run_sequence(int limit = kReadinessLimitSeconds) {
    run_task(handle(), server_lifecycle_task(handle(), token(), client(), settings(limit)));
  }

  // A runtime that serves the scripted /health replies on the server port.
  void with_scripted_server(const json& health_replies) {
    fs::path script = tree.root() / "routes.json";
    write_file(script, json{{"routes", {{"GET /health", health_replies}}}}.dump());
    tree.with_python("exec " + testing::helper_python().string() +
                     " " SORELVIAN_SOURCE_DIR
                     "/tests/support/fake_server.py --port 7787"
                     " --script " +
                     script.string() + " --log " + (tree.root() / "requests.jsonl").string());
  }

  std::optional<pid_t> stored_pid() {
    auto& server = handle().state<ServerHandle>();
    std::lock_guard lock(server.mutex);
    if (!server.process) return std::nullopt;
    return server.process->pid();
  }
};

TEST_F(ServerLifecycleTest, AServerThatEndsAtOnceIsReportedWithItsExitCode) {
  tree.with_server().with_python("exit 1");
  ::testing::internal::CaptureStderr();
  run_sequence();
  std::string console = ::testing::internal::GetCapturedStderr();
  const std::string message = "Server process thoát sớm (code: Some(1)). Xem quelto_server.log";
  EXPECT_EQ(app.events(), (std::vector<json>{kStarting, server_error(message)}));
  EXPECT_NE(console.find("[quelto] server ready failed: " + message + "\n"), std::string::npos);
  EXPECT_EQ(stored_pid(), std::nullopt);
}

TEST_F(ServerLifecycleTest, AServerEndedByASignalHasNoExitCode) {
  tree.with_server().with_python("kill -9 $$");
  run_sequence();
  EXPECT_EQ(app.events().back(),
            server_error("Server process thoát sớm (code: None). Xem quelto_server.log"));
}

TEST_F(ServerLifecycleTest, AServerThatAnswersAfterAWhileIsReadyAndStored) {
  tree.with_server();
  with_scripted_server(json::array({{{"status", 503}}, {{"status", 503}}, {{"status", 200}}}));
  auto started = std::chrono::steady_clock::now();
  run_sequence();
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(app.events(), (std::vector<json>{kStarting, kReady}));
  ASSERT_TRUE(stored_pid().has_value());
  EXPECT_FALSE(process_ended(*stored_pid()));
  // Two refusals and two pauses of the readiness wait, after the sweep's own pause.
  EXPECT_GE(waited, 4600ms);
}

TEST_F(ServerLifecycleTest, AServerThatNeverAnswersIsEndedAfterTheLimit) {
  tree.with_server().with_python("echo $$ > " + (tree.root() / "pid").string() + "; exec sleep 60");
  run_sequence(3);
  EXPECT_EQ(app.events(),
            (std::vector<json>{
                kStarting, server_error("Server không sẵn sàng sau 3s — xem quelto_server.log")}));
  pid_t pid = std::stoi(read_file(tree.root() / "pid"));
  EXPECT_TRUE(eventually([&] { return process_ended(pid); }));
  EXPECT_EQ(stored_pid(), std::nullopt);
}

TEST_F(ServerLifecycleTest, NoServerFolderIsASpawnFailure) {
  tree.with_python("exit 0");
  ::testing::internal::CaptureStderr();
  run_sequence();
  std::string console = ::testing::internal::GetCapturedStderr();
  const std::string message = "Không tìm thấy thư mục 99_audio_generation/ (server entrypoint)";
  EXPECT_EQ(app.events(), (std::vector<json>{kStarting, server_error(message)}));
  EXPECT_NE(console.find("[quelto] spawn server failed: " + message + "\n"), std::string::npos);
}

TEST_F(ServerLifecycleTest, AStoredLiveServerMeansNoSecondStartAndAnEndedOneDoesNot) {
  tree.with_server();
  with_scripted_server(json::array({{{"status", 200}}}));
  run_sequence();
  auto first = stored_pid();
  ASSERT_TRUE(first.has_value());

  run_sequence();
  EXPECT_EQ(app.events(), (std::vector<json>{kStarting, kReady}));
  EXPECT_EQ(stored_pid(), first);
  EXPECT_FALSE(process_ended(*first));

  ASSERT_TRUE(app->invoke("tts_shutdown").ok());
  EXPECT_TRUE(eventually([&] { return process_ended(*first); }));
  run_sequence();
  EXPECT_EQ(app.events(), (std::vector<json>{kStarting, kReady, kStarting, kReady}));
  EXPECT_NE(stored_pid(), first);
}

TEST_F(ServerLifecycleTest, AStartAskedForWhileOneWaitsJoinsIt) {
  tree.with_server();
  with_scripted_server(json::array({{{"status", 503}}, {{"status", 200}}}));
  auto first = std::async(std::launch::async, [&] { run_sequence(); });
  ASSERT_TRUE(eventually([&] { return !app.events().empty(); }));
  run_sequence();
  // Both sequences have ended: whatever either was to tell has been told.
  ASSERT_EQ(first.wait_for(testing::kPatience), std::future_status::ready);
  EXPECT_EQ(app.events(), (std::vector<json>{kStarting, kReady}));
}

TEST_F(ServerLifecycleTest, ShutdownWithoutAServerDoesNothing) {
  auto reply = app->invoke("tts_shutdown");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, json(nullptr));
  EXPECT_TRUE(app.events().empty());
}

TEST_F(ServerLifecycleTest, AutoStartNeedsTheRuntimeAndTheBaseModel) {
  struct Case {
    bool python;
    bool base_model;
  };
  for (auto c : {Case{false, true}, Case{true, false}, Case{false, false}}) {
    ServerTree case_tree(tree.root() / (std::to_string(c.python) + std::to_string(c.base_model)));
    case_tree.with_server();
    if (c.python) case_tree.with_python("exit 1");
    if (c.base_model) ServerTree::add_base_model(case_tree.local_data());
    ::testing::internal::CaptureStderr();
    run_task(handle(), autostart_task(handle(), token(), client(), {case_tree.origin(), 360}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[quelto] Local dependencies missing. Waiting for user setup.\n");
    ASSERT_FALSE(app.events().empty());
    json expected = {
        {"base_model_ready", c.base_model}, {"event", "need_setup"}, {"python_ready", c.python}};
    EXPECT_EQ(app.events().back(), expected);
  }
  // With both, the start sequence runs; the missing text-normalisation model does not matter.
  tree.with_server().with_python("exit 1");
  ServerTree::add_base_model(tree.local_data());
  auto before = app.events().size();
  run_task(handle(), autostart_task(handle(), token(), client(), settings()));
  auto events = app.events();
  ASSERT_EQ(events.size(), before + 2);
  EXPECT_EQ(events[before], kStarting);
  EXPECT_EQ(events[before + 1]["event"], "server_error");
}

// Listens on both address families of the server port until it is killed.
const std::string kDualListener =
    "import socket, time\n"
    "v4 = socket.socket(); v4.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
    "v4.bind(('127.0.0.1', 7787)); v4.listen()\n"
    "v6 = socket.socket(socket.AF_INET6); v6.setsockopt(socket.SOL_SOCKET, "
    "socket.SO_REUSEADDR, 1)\n"
    "v6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)\n"
    "v6.bind(('::1', 7787)); v6.listen()\n"
    "print('listening', flush=True); time.sleep(60)\n";

// Runs the script with the test's python and waits until it listens.
ChildProcess start_listener(const fs::path& script) {
  write_file(script, kDualListener);
  SpawnOptions options;
  options.program = testing::helper_python();
  options.args = {script.string()};
  options.stdout_target = PipeOutput{};
  auto listener = spawn_process(options);
  EXPECT_TRUE(listener.ok()) << listener.error();
  char ready[16] = {};
  EXPECT_GT(::read(listener->stdout_fd(), ready, sizeof ready), 0);
  return std::move(listener).value();
}

// A server of ours left from an earlier run, listening on both address families, is listed,
// killed and logged once per socket.
TEST_F(ServerLifecycleTest, TheSweepEndsAServerOfOursThatStillListens) {
  tree.with_server();
  auto listener = start_listener(tree.server_dir() / "04_src" / "server.py");

  ::testing::internal::CaptureStderr();
  auto swept = run_task(handle(), kill_stale_server(server_script(tree.origin())));
  std::string console = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(swept.ok()) << swept.error();
  std::string line =
      "[quelto] Killing stale server PID " + std::to_string(listener.pid()) + " on port 7787\n";
  EXPECT_EQ(console, line + line);
  EXPECT_EQ(listener.wait().code, std::nullopt);
  EXPECT_TRUE(listening_pids(7787).empty());
}

// A restart finds a server of ours on the port: another running copy's, which it leaves
// serving, where ending it would have that copy end this one's in turn.
TEST_F(ServerLifecycleTest, ARestartLeavesAnotherCopysServerServing) {
  tree.with_server().with_python("echo started > " + (tree.root() / "spawned").string());
  auto other_copys = start_listener(tree.server_dir() / "04_src" / "server.py");
  auto restart = settings();
  restart.restart = true;

  ::testing::internal::CaptureStderr();
  run_task(handle(), server_lifecycle_task(handle(), token(), client(), restart));
  std::string console = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(console.find("Killing stale server"), std::string::npos) << console;
  ASSERT_EQ(app.events().size(), 2u);
  EXPECT_EQ(app.events().back()["event"], "server_error");
  EXPECT_FALSE(other_copys.try_wait().has_value());
  EXPECT_FALSE(fs::exists(tree.root() / "spawned"));
  ASSERT_TRUE(other_copys.kill().ok());
}

// Another program on the port keeps running, and no request (with the token) goes to it.
TEST_F(ServerLifecycleTest, AStrangerOnThePortIsLeftAloneAndTheStartFails) {
  tree.with_server().with_python("echo started > " + (tree.root() / "spawned").string());
  auto stranger = start_listener(tree.root() / "someone_elses_server.py");

  ::testing::internal::CaptureStderr();
  run_sequence();
  std::string console = ::testing::internal::GetCapturedStderr();
  const std::string message =
      "Cổng 7787 đang bị một chương trình khác chiếm giữ; hãy đóng chương trình đó rồi khởi "
      "động lại";
  EXPECT_EQ(app.events(), (std::vector<json>{kStarting, server_error(message)}));
  EXPECT_NE(console.find("[quelto] Leaving PID " + std::to_string(stranger.pid()) +
                         " on port 7787 alone: not a server of ours\n"),
            std::string::npos)
      << console;
  EXPECT_FALSE(stranger.try_wait().has_value());
  EXPECT_FALSE(fs::exists(tree.root() / "spawned"));
  ASSERT_TRUE(stranger.kill().ok());
}

TEST_F(ServerLifecycleTest, TheSweepPausesAlsoWhenNothingListens) {
  auto started = std::chrono::steady_clock::now();
  auto swept = run_task(handle(), kill_stale_server(server_script(tree.origin())));
  EXPECT_TRUE(swept.ok());
  EXPECT_GE(std::chrono::steady_clock::now() - started, 600ms);
}

// The window closes while the start sequence still waits for the server's first answer.
TEST_F(ServerLifecycleTest, ClosingTheWindowDuringTheStartLeavesNoServer) {
  fs::path pid_file = tree.root() / "pid";
  tree.with_server().with_python("echo $$ > " + pid_file.string() + "; exec sleep 60");
  handle().runtime().spawn(server_lifecycle_task(handle(), token(), client(), settings()));
  ASSERT_TRUE(eventually([&] { return !read_file(pid_file).empty(); }));
  pid_t pid = std::stoi(read_file(pid_file));

  app->close();
  EXPECT_TRUE(eventually([&] { return process_ended(pid); }));
  ASSERT_TRUE(eventually([&] { return app.events().size() >= 2; }));
  EXPECT_EQ(app.events().back()["event"], "server_error");
  EXPECT_EQ(stored_pid(), std::nullopt);
}

// A server that answers /health with 200, writes two lines to its log and dies once no request
// has come for 5 s after its first answer: every start of it is ready for a moment. (On a busy
// machine the readiness check may give up on an answer that came late and ask again after its
// pause; that request is answered too, where a server of one answer would be gone.)
const std::string kServerThatDies =
    "import http.server, sys\n"
    "class Health(http.server.BaseHTTPRequestHandler):\n"
    "    def do_GET(self):\n"
    "        self.send_response(200); self.send_header('Content-Length', '0'); self.end_headers()\n"
    "    def log_message(self, *args): pass\n"
    "class Server(http.server.HTTPServer):\n"
    "    idle = False\n"
    "    def handle_timeout(self): self.idle = True\n"
    "server = Server(('127.0.0.1', 7787), Health)\n"
    "print('voice model loaded', flush=True)\n"
    "server.handle_request()\n"
    "server.timeout = 5\n"
    "while not server.idle: server.handle_request()\n"
    "print('CUDA out of memory', file=sys.stderr, flush=True)\n"
    "sys.exit(3)\n";

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Killed while ready, the server is reaped at once and started again by itself, its log kept.
TEST_F(ServerLifecycleTest, AServerKilledWhileReadyIsStartedAgain) {
  tree.with_server();
  fs::path script = tree.root() / "routes.json";
  write_file(script, json{{"routes", {{"GET /health", json::array({{{"status", 200}}})}}}}.dump());
  tree.with_python("echo started; exec " + testing::helper_python().string() +
                   " " SORELVIAN_SOURCE_DIR "/tests/support/fake_server.py --port 7787 --script " +
                   script.string() + " --log " + (tree.root() / "requests.jsonl").string());
  run_sequence();
  auto first = stored_pid();
  ASSERT_TRUE(first.has_value());

  ASSERT_EQ(::kill(*first, SIGKILL), 0);
  // Reaped: gone for good, no zombie left.
  EXPECT_TRUE(eventually([&] { return testing::process_state(*first) == 'X'; }));
  ASSERT_TRUE(eventually([&] { return stored_pid() && stored_pid() != first; }));
  EXPECT_EQ(app.events(), (std::vector<json>{kStarting, kReady, kStarting, kReady}));
  EXPECT_EQ(count_of(read_file(tree.log()), "started\n"), 2u) << "the restart adds to the log";
  auto health = app->invoke("tts_health");
  ASSERT_TRUE(health.ok());
  EXPECT_EQ((*health)["server_ready"], true);
}

// One that keeps dying is started again three times, as the program's start does it, and then
// given up on: the health reply says why, with the last lines of the log, and the slot is empty.
TEST_F(ServerLifecycleTest, AServerThatKeepsDyingEndsInTheFailure) {
  tree.with_server();
  ServerTree::add_base_model(tree.local_data());
  write_file(tree.root() / "dies.py", kServerThatDies);
  tree.with_python("exec " + testing::helper_python().string() + " " +
                   (tree.root() / "dies.py").string());
  // The program's own settings, which restart as the auto-start starts, in the test's tree.
  ServerStartSettings start = autostart_settings(handle());
  start.origin = tree.origin();
  run_task(handle(), autostart_task(handle(), token(), client(), start));

  // Three restarts after 2, 4 and 8 s, each some seconds long. Watched in the slot: a health
  // request would keep a server of these alive.
  ASSERT_TRUE(eventually(
      [&] {
        auto& server = handle().state<ServerHandle>();
        std::lock_guard lock(server.mutex);
        return server.failure.has_value();
      },
      120s));
  auto health = app->invoke("tts_health");
  EXPECT_EQ(health->size(), 3u);
  EXPECT_EQ((*health)["server_ready"], false);
  EXPECT_EQ((*health)["server_failed"], true);
  const std::string message = (*health)["message"];
  EXPECT_TRUE(
      message.starts_with("Server process đã dừng (code: Some(3))\n"
                          "Đã khởi động lại 3 lần trong 5 phút; không thử lại nữa.\n\n"
                          "quelto_server.log:\n"))
      << message;
  EXPECT_TRUE(message.ends_with("voice model loaded\nCUDA out of memory")) << message;
  EXPECT_EQ(count_of(read_file(tree.log()), "voice model loaded"), 4u);
  EXPECT_EQ(stored_pid(), std::nullopt);
  std::vector<json> four_starts;
  for (int i = 0; i < 4; ++i) four_starts.insert(four_starts.end(), {kStarting, kReady});
  EXPECT_EQ(app.events(), four_starts);
}

// tts_shutdown while a restart waits for its new server ends that server, and no restart follows.
TEST_F(ServerLifecycleTest, ShutdownDuringARestartEndsTheNewServer) {
  tree.with_server();
  write_file(tree.root() / "dies.py", kServerThatDies);
  const fs::path starts = tree.root() / "starts";
  const fs::path pid_file = tree.root() / "restarted_pid";
  // The first start is ready and dies; the next never answers.
  tree.with_python("echo >> " + starts.string() + "; if [ $(wc -l < " + starts.string() +
                   ") = 1 ]; then exec " + testing::helper_python().string() + " " +
                   (tree.root() / "dies.py").string() + "; fi; echo $$ > " + pid_file.string() +
                   "; exec sleep 60");
  run_sequence();
  ASSERT_TRUE(eventually([&] { return !read_file(pid_file).empty(); }));
  pid_t restarted = std::stoi(read_file(pid_file));

  ASSERT_TRUE(app->invoke("tts_shutdown").ok());
  EXPECT_TRUE(eventually([&] { return process_ended(restarted); }));
  ASSERT_TRUE(eventually([&] { return app.events().size() == 4; }));
  EXPECT_EQ(app.events()[3]["event"], "server_error");
  EXPECT_EQ(stored_pid(), std::nullopt);
}

// The reference server beside the build, started the way the page's set-up does it: the
// runtime named by QUELTO_PYTHON, the token handed over, the voices of the shipped models.
TEST(ReferenceServer, StartsAnswersAndListsTheShippedVoices) {
  SettledApp app;
  // Set until the end: the start sequence looks for the runtime after the command returned.
  ::setenv("QUELTO_PYTHON", "/usr/bin/python3", 1);
  struct Unset {
    ~Unset() { ::unsetenv("QUELTO_PYTHON"); }
  } unset_at_end;
  auto started = app->invoke("start_tts_server");
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(*started, json(nullptr));
  // The reference server's first start, Python and espeak-ng loading, on a busy machine.
  ASSERT_TRUE(eventually([&] { return app.events().size() >= 2; }, 120s));
  ASSERT_EQ(app.events(), (std::vector<json>{kStarting, kReady}))
      << read_file(app->home().data_dir() / app->app().identifier() / "quelto_server.log");

  auto health = app->invoke("tts_health");
  ASSERT_TRUE(health.ok());
  EXPECT_EQ(*health, (nlohmann::ordered_json{{"server_ready", true}, {"device", "cpu"}}));

  auto voices = app->invoke("tts_list_voices");
  ASSERT_TRUE(voices.ok()) << voices.error();
  ASSERT_GE(voices->size(), 2u);
  EXPECT_EQ((*voices)[0], (nlohmann::ordered_json{{"id", "Sorelvian_comnon_voice_01"},
                                                  {"name", "Giọng Phổ Thông 01"},
                                                  {"details", "Giọng Nam - Miền Nam"},
                                                  {"has_rvc", false},
                                                  {"type", "default"}}));
  EXPECT_EQ((*voices)[1]["id"], "Sorelvian_comnon_voice_02");

  // A second request while the server runs starts nothing: the sequence that the command
  // starts in the background, run here to its end.
  run_task(app->app(), server_lifecycle_task(app->app(), app->app().state<ServerToken>().value,
                                             app->app().state<HttpClient>()));
  EXPECT_EQ(app.events().size(), 2u);

  std::string log =
      read_file(app->home().data_dir() / app->app().identifier() / "quelto_server.log");
  EXPECT_EQ(log.find(app->app().state<ServerToken>().value), std::string::npos);
  // Closing the window ends the stored server.
  auto& server = app->app().state<ServerHandle>();
  pid_t pid = server.process->pid();
  app->close();
  EXPECT_TRUE(eventually([&] { return process_ended(pid); }));
}

}  // namespace
}  // namespace sorelvian
