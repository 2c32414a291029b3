/*
 * Checks how calls from the page are split between the program's command table and the shell's own
 * operations. parse_shell_operation picks out "plugin:<plugin>|<name>" commands. A ShellGrant
 * taken from the generated configuration decides which of those the main window's page may run.
 * route_bridge_call sends other commands to ShellHooks::dispatch and granted operations to a
 * ShellOperations, answering each call through its responder.
 */
#include <gtest/gtest.h>

#include "lib/generated_config.h"
#include "shell/core_operations.h"
#include "shell/shell.h"

namespace sorelvian {
namespace {

// Takes the grant from the generated configuration, so these tests check the grant the page is
// built with rather than one written for the test.
ShellGrant page_grant() {
  auto config = build_generated_config();
  EXPECT_TRUE(config) << config.error();
  return ShellGrant(config->grant);
}

TEST(ShellOperationNames, AreReadFromThePluginPrefixOnly) {
  struct Case {
    const char* command;
    std::optional<ShellOperation> expected;
  };
  // Only an exact lowercase "plugin:" prefix with a "|" between plugin and name makes an
  // operation. A command without the bar, with another case, or with no prefix is left to the
  // program.
  const Case cases[] = {
      {"plugin:window|minimize", ShellOperation{"window", "minimize"}},
      {"plugin:updater|download_and_install", ShellOperation{"updater", "download_and_install"}},
      {"plugin:window", std::nullopt},
      {"Plugin:window|hide", std::nullopt},
      {"tts_health", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_shell_operation(c.command), c.expected) << c.command;
}

TEST(ShellGrant, AllowsExactlyTheOperationsThePageIsGranted) {
  ShellGrant grant = page_grant();
  struct Case {
    ShellOperation operation;
    bool allowed;
  };
  // Granting goes by name, not by plugin: window.minimize is allowed while window.show and
  // window.hide are not, and webview_size is allowed while set_webview_size is refused.
  const Case cases[] = {
      {{"window", "minimize"}, true},
      {{"window", "maximize"}, true},
      {{"window", "unmaximize"}, true},
      {{"window", "is_maximized"}, true},
      {{"window", "close"}, true},
      {{"window", "start_dragging"}, true},
      {{"dialog", "open"}, true},
      {{"dialog", "message"}, true},
      {{"dialog", "save"}, true},
      {{"window", "inner_size"}, true},
      {{"window", "outer_position"}, true},
      {{"window", "current_monitor"}, true},
      {{"window", "scale_factor"}, true},
      {{"window", "theme"}, true},
      {{"window", "title"}, true},
      {{"window", "is_visible"}, true},
      {{"menu", "new"}, true},
      {{"tray", "new"}, true},
      {{"image", "from_bytes"}, true},
      {{"webview", "webview_size"}, true},
      {{"webview", "set_webview_size"}, false},
      {{"app", "version"}, true},
      {{"updater", "check"}, true},
      {{"updater", "download_and_install"}, true},
      {{"process", "restart"}, true},
      {{"window", "show"}, false},
      {{"window", "hide"}, false},
      {{"window", "toggle_maximize"}, false},
      {{"window", "set_size"}, false},
      {{"process", "exit"}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(grant.allows(c.operation, "main", kPageOriginName), c.allowed)
        << c.operation.plugin << "|" << c.operation.name;
}

// The same granted operation is refused from a window labelled other than "main" or from an origin
// other than kPageOriginName.
TEST(ShellGrant, IsBoundToTheMainWindowAndThePageOrigin) {
  ShellGrant grant = page_grant();
  ShellOperation minimize{"window", "minimize"};
  EXPECT_FALSE(grant.allows(minimize, "other", kPageOriginName));
  EXPECT_FALSE(grant.allows(minimize, "main", "remote"));
}

// Records each operation it is handed as "plugin|name@label". For "save" it returns false without
// responding, standing for an operation the shell lacks; anything else is answered with "done".
class FakeOperations : public ShellOperations {
 public:
  bool run(const ShellOperation& operation, const std::string& window_label, const CallPayload&,
           Responder& respond) override {
    ran.push_back(operation.plugin + "|" + operation.name + "@" + window_label);
    if (operation.name == "save") return false;
    respond(nlohmann::json("done"));
    return true;
  }
  std::vector<std::string> ran;
};

// reply stays empty if the call is never answered, so the asserts on reply also check that routing
// answered before returning.
struct Routed {
  std::optional<CommandReply> reply;
  std::vector<std::string> dispatched;
  std::vector<std::string> operations;
};

// The hook and the responder capture routed by reference, so the call must be answered while
// route_bridge_call runs. The hook answers only "tts_health" and returns false for anything else,
// which routing turns into a "not found" reply.
Routed route(const std::string& command) {
  Routed routed;
  ShellHooks hooks;
  hooks.dispatch = [&](PageCall& call) {
    routed.dispatched.push_back(call.command);
    if (call.command != "tts_health") return false;
    call.respond(nlohmann::json{{"server_ready", false}});
    return true;
  };
  FakeOperations operations;
  route_bridge_call(hooks, page_grant(), operations, "main", kPageOriginName,
                    PageCall{command, nlohmann::json::object(),
                             [&](CommandReply reply) { routed.reply = std::move(reply); }});
  routed.operations = operations.ran;
  return routed;
}

TEST(BridgeRouting, SendsProgramCommandsToTheTableAndShellOperationsThroughTheGrant) {
  auto command = route("tts_health");
  ASSERT_TRUE(command.reply && *command.reply);
  EXPECT_EQ(command.dispatched, std::vector<std::string>{"tts_health"});
  EXPECT_TRUE(command.operations.empty());

  // Commands are matched exactly, not trimmed: the trailing space makes an unknown name, and the
  // reply quotes it as given, hence the two spaces.
  auto unknown = route("tts_health ");
  ASSERT_TRUE(unknown.reply && !*unknown.reply);
  EXPECT_EQ(unknown.reply->error(), "Command tts_health  not found");

  auto granted = route("plugin:window|minimize");
  ASSERT_TRUE(granted.reply && *granted.reply);
  EXPECT_EQ(granted.operations, std::vector<std::string>{"window|minimize@main"});
  EXPECT_TRUE(granted.dispatched.empty());

  // Refused before the shell runs anything of it.
  auto refused = route("plugin:window|hide");
  ASSERT_TRUE(refused.reply && !*refused.reply);
  EXPECT_EQ(refused.reply->error(), "window.hide not allowed by the page's grant");
  EXPECT_TRUE(refused.operations.empty());
  auto exit = route("plugin:process|exit");
  ASSERT_TRUE(exit.reply && !*exit.reply);
  EXPECT_EQ(exit.reply->error(), "process.exit not allowed by the page's grant");

  // Granted, but the shell has no such operation.
  auto absent = route("plugin:dialog|save");
  ASSERT_TRUE(absent.reply && !*absent.reply);
  EXPECT_EQ(absent.reply->error(), "Command plugin:dialog|save not found");
}

// run_core_operation returns nothing for operations it does not handle, and otherwise either a
// JSON value or an error text. Values are compared as dumped JSON, so strings keep their quotes.
// menu.new, tray.new and image.from_bytes pass the grant but are answered here with an error.
TEST(CoreOperations, AnswerTheApplicationsInformationAndSayWhatIsNotHere) {
  auto config = build_generated_config();
  ASSERT_TRUE(config);
  struct Case {
    ShellOperation operation;
    std::optional<std::string> value;  // none: the shell's failure below
    std::string error;
  };
  const Case cases[] = {
      {{"app", "version"}, "\"1.3.0\"", ""},
      {{"app", "name"}, "\"Sorelvian\"", ""},
      {{"app", "identifier"}, "\"com.sorelvian.desktop\"", ""},
      {{"menu", "new"}, std::nullopt, "menu.new is not available here"},
      {{"tray", "new"}, std::nullopt, "tray.new is not available here"},
      {{"image", "from_bytes"}, std::nullopt, "image.from_bytes is not available here"},
      {{"app", "register_listener"}, std::nullopt, "app.register_listener is not available here"},
  };
  for (const auto& c : cases) {
    auto answer = run_core_operation(*config, c.operation);
    ASSERT_TRUE(answer) << c.operation.plugin << "." << c.operation.name;
    if (c.value) {
      ASSERT_TRUE(*answer) << answer->error();
      EXPECT_EQ((*answer)->dump(), *c.value);
    } else {
      ASSERT_FALSE(*answer);
      EXPECT_EQ(answer->error(), c.error);
    }
  }
  // The window's queries and the plug-ins' operations are not answered here.
  for (const ShellOperation& other :
       {ShellOperation{"window", "title"}, ShellOperation{"dialog", "save"},
        ShellOperation{"updater", "check"}})
    EXPECT_FALSE(run_core_operation(*config, other)) << other.plugin << "." << other.name;
}

}  // namespace
}  // namespace sorelvian
