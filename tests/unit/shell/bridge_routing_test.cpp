#include <gtest/gtest.h>

#include "lib/generated_config.h"
#include "shell/shell.h"

namespace sorelvian {
namespace {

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
  const Case cases[] = {
      {{"window", "minimize"}, true},
      {{"window", "maximize"}, true},
      {{"window", "unmaximize"}, true},
      {{"window", "is_maximized"}, true},
      {{"window", "close"}, true},
      {{"window", "start_dragging"}, true},
      {{"dialog", "open"}, true},
      {{"dialog", "message"}, true},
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

TEST(ShellGrant, IsBoundToTheMainWindowAndThePageOrigin) {
  ShellGrant grant = page_grant();
  ShellOperation minimize{"window", "minimize"};
  EXPECT_FALSE(grant.allows(minimize, "other", kPageOriginName));
  EXPECT_FALSE(grant.allows(minimize, "main", "remote"));
}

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

struct Routed {
  std::optional<CommandReply> reply;
  std::vector<std::string> dispatched;
  std::vector<std::string> operations;
};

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

}  // namespace
}  // namespace sorelvian
