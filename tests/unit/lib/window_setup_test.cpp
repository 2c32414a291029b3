/*
 * Tests the window setup done at startup and the window's close handler. first_run_window_size is
 * checked against a table of monitors. The setup hook is checked through TestApp, or through
 * StartWithStateFile, which writes a saved window-state file and then runs run_app on another
 * thread. The close handler is checked by placing a child process or a running job in the shared
 * state and closing the window.
 */
#include "lib/window_setup.h"

#include <unistd.h>

#include <future>

#include <gtest/gtest.h>

#include "core/shared_state.h"
#include "lib/run.h"
#include "speech/jobs/job_runs.h"

#include "test_app.h"

namespace sorelvian {
namespace {

using testing::TestApp;
using testing::write_file;

TEST(FirstRunWindowSize, IsThreeQuartersOfTheMonitorWithinTheBounds) {
  struct Case {
    MonitorInfo monitor;
    LogicalSize expected;
  };
  // 1920 x 1080 at scale 1 gives three quarters of each side, 1440 x 810. The other rows show the
  // scale applied first, then the width held within 1024..1600 and the height within 700..1000,
  // and a zero-size monitor landing on 1024 x 700.
  const Case cases[] = {
      {{1920, 1080, 1.0}, {1440, 810}},
      // 2560 x 1440 logical: 1920 x 1080 is clamped.
      {{3840, 2160, 1.5}, {1600, 1000}},
      // 1024.5 x 576
      {{1366, 768, 1.0}, {1024, 700}},
      // 768 x 614.4
      {{1280, 1024, 1.25}, {1024, 700}},
      // Fractions are dropped before clamping: 1199.25 x 899.25.
      {{1599, 1199, 1.0}, {1199, 899}},
      {{0, 0, 1.0}, {1024, 700}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(first_run_window_size(c.monitor), c.expected)
        << c.monitor.width_px << "x" << c.monitor.height_px << " at " << c.monitor.scale_factor;
}

TEST(SetupHook, SizesAndCentresTheWindowOnAFirstRun) {
  // This monitor gives the first table row, 1440 x 810.
  TestApp app(MonitorInfo{1920, 1080, 1.0});
  HeadlessWindow* window = app.shell().headless_window("main");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->width(), 1440u);
  EXPECT_EQ(window->height(), 810u);
  EXPECT_TRUE(window->centered());
}

// The program started with a state file of an earlier run already there.
class StartWithStateFile {
 public:
  // The state file is written before the loop starts, so run_app finds it already there.
  explicit StartWithStateFile(const std::string& state) : shell_(MonitorInfo{1920, 1080, 1.0}) {
    // As in TestApp: with the system's python3 the auto-start would take the server's port.
    home_.hide_from_path("python3");
    write_file(home_.config_dir() / "com.sorelvian.desktop" / ".window-state.json", state);
    // The lambda captures members by reference. The future's destructor waits for the loop, so
    // each test ends it through close() before the object is destroyed.
    loop_ = std::async(std::launch::async, [&] {
      StartupEnvironment environment;
      environment.process_id = static_cast<std::uint32_t>(::getpid());
      return run_app(shell_, runtime_, environment);
    });
    // Without this wait, main() could look for the window before the loop has created it.
    shell_.wait_until_ready();
  }
  HeadlessWindow* main() { return shell_.headless_window("main"); }
  int close() {
    shell_.request_close("main");
    // get() returns run_app's exit code, or rethrows what it threw.
    return loop_.get();
  }

 private:
  // Declared first, so the temporary home exists before the shell is built and is removed only
  // after the future and the shell are gone.
  testing::TempHome home_;
  Runtime runtime_{2, 2};
  HeadlessShell shell_;
  std::future<int> loop_;
};

const std::string kSavedMainState =
    R"({"main":{"width":1300,"height":760,"x":100,"y":50,"maximized":false,"visible":true,)"
    R"("decorated":false,"fullscreen":false}})";

TEST(SetupHook, LeavesARestoredWindowAsItIs) {
  StartWithStateFile app(kSavedMainState);
  HeadlessWindow* window = app.main();
  ASSERT_NE(window, nullptr);
  // The window reports 1200 x 800, the size it has when the hook does not resize it, rather than
  // the 1300 x 760 in the file.
  EXPECT_EQ(window->width(), 1200u);
  EXPECT_EQ(window->height(), 800u);
  EXPECT_FALSE(window->centered());
  EXPECT_EQ(app.close(), 0);
}

// The shell restores nothing from these, so the window must not keep its configured size.
TEST(SetupHook, AStateFileWithoutAReadableMainStateIsAFirstRun) {
  // The cases are cut-off JSON, non-JSON bytes, an empty object, the saved state cut after 40
  // characters, and a width given as a string.
  for (const std::string state :
       {std::string("{"), std::string("\x89PNG garbage"), std::string("{}"),
        kSavedMainState.substr(0, 40), std::string(R"({"main":{"width":"wide"}})")}) {
    // Failures are labelled with the state being tried.
    SCOPED_TRACE(state);
    StartWithStateFile app(state);
    HeadlessWindow* window = app.main();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->width(), 1440u);
    EXPECT_EQ(window->height(), 810u);
    EXPECT_TRUE(window->centered());
    EXPECT_EQ(app.close(), 0);
  }
}

TEST(SetupHook, WithoutAMonitorLeavesTheConfiguredSize) {
  // With no monitor there is no size to derive, so the window keeps its configured 1200 width and
  // is not centred.
  TestApp app(std::nullopt);
  HeadlessWindow* window = app.shell().headless_window("main");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->width(), 1200u);
  EXPECT_FALSE(window->centered());
}

// The thirty-second sleep keeps the child alive when the close handler runs. EXPECT is used
// because gtest's ASSERT cannot be used in a function that returns a value.
ChildProcess start_sleeper() {
  auto child = spawn_process({.program = "sleep", .args = {"30"}});
  EXPECT_TRUE(child) << child.error();
  return std::move(*child);
}

TEST(CloseHandler, KillsTheStoredServerAtOnceAndLetsTheWindowClose) {
  TestApp app;
  pid_t pid = 0;
  {
    auto& server = app.app().state<ServerHandle>();
    // The handle is written under the same mutex the close handler locks to read it.
    std::lock_guard lock(server.mutex);
    server.process = start_sleeper();
    pid = server.process->pid();
  }
  EXPECT_EQ(app.close(), 0);
  auto& server = app.app().state<ServerHandle>();
  std::lock_guard lock(server.mutex);
  // The handle stays in the slot; its process was ended by a signal.
  ASSERT_TRUE(server.process.has_value());
  EXPECT_EQ(server.process->pid(), pid);
  // A process ended by a signal has no exit code, so nullopt shows it was killed rather than left
  // to sleep.
  EXPECT_EQ(server.process->wait().code, std::nullopt);
}

// The process ends with the window: the job it was making must not say "generating" after.
TEST(CloseHandler, FailsTheRunningJobAndRemovesItsWorkingFiles) {
  TestApp app;
  const auto job = app.home().root() / "Audio" / "2025-03-08_Audio_1";
  write_file(job / "output_segments" / "output_p001_s001.wav", "RIFF");
  app.app().state<JobRuns>().record({job, "generating", "Đang đọc câu 1", 10}, {},
                                    FileSync::on_disk);

  EXPECT_EQ(app.close(), 0);
  auto state = read_job_state(job);
  EXPECT_EQ(state.status, "failed");
  EXPECT_EQ(state.status_log, std::string(kInterruptedText));
  // The segment file written above is removed along with its folder.
  EXPECT_FALSE(std::filesystem::exists(job / "output_segments"));
}

TEST(CloseHandler, AStoredServerThatHasEndedClosesWithoutError) {
  TestApp app;
  {
    auto& server = app.app().state<ServerHandle>();
    std::lock_guard lock(server.mutex);
    // `true` exits at once, and waiting reaps it before it is stored. The handler therefore meets
    // a process that has already been waited for.
    auto child = spawn_process({.program = "true"});
    ASSERT_TRUE(child) << child.error();
    child->wait();
    server.process = std::move(*child);
  }
  EXPECT_EQ(app.close(), 0);
}

}  // namespace
}  // namespace sorelvian
