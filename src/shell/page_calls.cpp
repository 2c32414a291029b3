/*
 * Routes page calls: names that parse as shell operations go through the grant to the shell's
 * operations, and other names go to the dispatch hook, with a not-found failure when that
 * declines.
 */
#include "shell/shell.h"

namespace sorelvian {

std::string unknown_command_text(const std::string& command) {
  return "Command " + command + " not found";
}

void route_page_call(const ShellHooks& hooks, PageCall call) {
  // A missing dispatch hook declines like one that returns false, so the call still gets the
  // not-found answer.
  if (hooks.dispatch && hooks.dispatch(call)) return;
  call.respond(fail(unknown_command_text(call.command)));
}

void route_bridge_call(const ShellHooks& hooks, const ShellGrant& grant,
                       ShellOperations& operations, const std::string& window_label,
                       std::string_view origin, PageCall call) {
  auto operation = parse_shell_operation(call.command);
  if (!operation) {
    route_page_call(hooks, std::move(call));
    return;
  }
  // Refused before anything of the operation runs.
  if (!grant.allows(*operation, window_label, origin)) {
    call.respond(fail(refusal_text(*operation)));
    return;
  }
  // run leaves respond untouched when it returns false, so it can still carry the not-found answer
  // here.
  if (!operations.run(*operation, window_label, call.payload, call.respond))
    call.respond(fail(unknown_command_text(call.command)));
}

}  // namespace sorelvian
