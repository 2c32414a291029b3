/*
 * Starts the whole program through TestApp and checks what startup leaves behind. That is four
 * plugins in a fixed order, with the window-state plugin naming its own state file, a 64-character
 * server token, an empty server handle, and HTTP and system-info services in the registry. Closing
 * before any server was stored must end the loop with 0.
 */
#include <gtest/gtest.h>

#include "core/shared_state.h"
#include "lib/window_setup.h"
#include "test_app.h"

namespace sorelvian {
namespace {

using testing::TestApp;

TEST(Startup, RegistersPluginsInOrderAndTheFourStates) {
  TestApp app;
  const auto& plugins = app.shell().plugins();
  ASSERT_EQ(plugins.size(), 4u);
  EXPECT_EQ(plugins[0].kind, PluginKind::WindowState);
  EXPECT_EQ(plugins[0].state_file, ".window-state.json");
  EXPECT_EQ(plugins[1].kind, PluginKind::Dialogs);
  EXPECT_EQ(plugins[2].kind, PluginKind::Updater);
  EXPECT_EQ(plugins[3].kind, PluginKind::Process);

  const auto& token = app.app().state<ServerToken>().value;
  EXPECT_EQ(token.size(), 64u);
  // No server process is stored at startup, so the close in the next test has nothing to kill.
  EXPECT_FALSE(app.app().state<ServerHandle>().process.has_value());
  EXPECT_NE(app.app().registry().find<HttpClient>(), nullptr);
  EXPECT_NE(app.app().registry().find<SysInfo>(), nullptr);
}

TEST(Startup, ClosingBeforeAnyServerKillsNothingAndEndsTheLoopWithZero) {
  TestApp app;
  EXPECT_EQ(app.close(), 0);
}

}  // namespace
}  // namespace sorelvian
