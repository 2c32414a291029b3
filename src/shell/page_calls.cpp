#include "shell/shell.h"

namespace sorelvian {

std::string unknown_command_text(const std::string& command) {
  return "Command " + command + " not found";
}

void route_page_call(const ShellHooks& hooks, PageCall call) {
  if (hooks.dispatch && hooks.dispatch(call)) return;
  call.respond(fail(unknown_command_text(call.command)));
}

}  // namespace sorelvian
