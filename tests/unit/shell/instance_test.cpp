// One program per folder: a second start against a first one on a session bus of the test's
// own, the first stood in for by an application registered as the shell registers it.

#include "shell/instance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "eventually.h"
#include "platform/process.h"
#include "temp_home.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kIdentifier = "com.sorelvian.desktop";

// GIO reads the bus address once per process: the bus is set up once and lasts as long.
class InstanceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static ChildProcess* bus = [] {
      SpawnOptions options;
      options.program = "dbus-daemon";
      options.args = {"--session", "--nofork", "--nopidfile", "--print-address=1"};
      options.stdout_target = PipeOutput{};
      auto started = spawn_process(options);
      if (!started) throw std::runtime_error("dbus-daemon: " + started.error());
      std::string address;
      char c;
      while (::read(started->stdout_fd(), &c, 1) == 1 && c != '\n') address += c;
      ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
      return new ChildProcess(std::move(started).value());
    }();
    (void)bus;
  }

  testing::TempHome home;
  fs::path folder = home.root() / "com.sorelvian.desktop";
};

// The first start as the shell makes it: the lock, and the application announced with it.
struct RunningProgram {
  explicit RunningProgram(const fs::path& folder) : lock(InstanceLock::take(folder).value()) {
    application = g_application_new(kIdentifier, kInstanceApplicationFlags);
    g_signal_connect(application, "activate", G_CALLBACK(+[](GApplication*, gpointer count) {
                       ++*static_cast<int*>(count);
                     }),
                     &activations);
    announce_instance(application, *lock);
  }
  ~RunningProgram() { g_object_unref(application); }

  std::optional<InstanceLock> lock;
  GApplication* application = nullptr;
  int activations = 0;
};

// A second start, on a thread of its own: the first answers on this one's main context.
InstanceClaim second_start(const fs::path& folder, std::chrono::milliseconds patience) {
  auto claim = std::async(std::launch::async, [&] { return claim_instance(folder, patience); });
  testing::eventually([&] {
    g_main_context_iteration(nullptr, FALSE);
    return claim.wait_for(0s) == std::future_status::ready;
  });
  return claim.get();
}

bool name_has_owner(const char* name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      nullptr);
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  g_object_unref(bus);
  return owned;
}

TEST_F(InstanceTest, TheFirstStartTakesTheLock) {
  auto claim = claim_instance(folder);
  EXPECT_TRUE(claim.lock.has_value());
  EXPECT_FALSE(claim.other_runs);
}

TEST_F(InstanceTest, ASecondStartHasTheFirstPresentItsWindowAndEnds) {
  RunningProgram first(folder);
  // Another home's program on the same bus would find the name taken: none is claimed.
  EXPECT_FALSE(name_has_owner(kIdentifier));

  auto claim = second_start(folder, 1h);
  EXPECT_TRUE(claim.other_runs);
  EXPECT_FALSE(claim.lock.has_value());
  EXPECT_EQ(first.activations, 1);
}

// Without a bus the first tells "{}": the lock alone decides, at once.
TEST_F(InstanceTest, AFirstStartWithoutABusIsLeftRunning) {
  auto lock = InstanceLock::take(folder).value();
  ASSERT_TRUE(lock->publish("{}").ok());
  auto claim = second_start(folder, 1h);
  EXPECT_TRUE(claim.other_runs);
  EXPECT_FALSE(claim.lock.has_value());
}

TEST_F(InstanceTest, AFirstStartThatNeverTellsIsLeftRunningAfterThePatience) {
  auto lock = InstanceLock::take(folder).value();
  auto claim = second_start(folder, 200ms);
  EXPECT_TRUE(claim.other_runs);
}

TEST_F(InstanceTest, AFirstStartThatEndsMeanwhileLeavesTheLockToTheSecond) {
  auto lock = InstanceLock::take(folder).value();
  auto claim = std::async(std::launch::async, [&] { return claim_instance(folder, 1h); });
  lock.reset();
  ASSERT_EQ(claim.wait_for(testing::kPatience), std::future_status::ready);
  auto second = claim.get();
  EXPECT_FALSE(second.other_runs);
  EXPECT_TRUE(second.lock.has_value());
}

}  // namespace
}  // namespace sorelvian
