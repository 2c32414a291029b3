/*
 * Turns a page call such as "plugin:window|minimize" into a plug-in and operation name, maps that
 * operation to the permission it needs, and checks the permission, the calling window's label and
 * the origin against the configured lists. A command is parsed first; allows then asks
 * permission_for for the permission name. Every operation of the listed core plug-ins, and each
 * listed core query, maps to "core:default".
 */
#include "shell/grant.h"

#include <algorithm>
#include <array>

namespace sorelvian {
namespace {

constexpr std::string_view kPrefix = "plugin:";

struct CoreQuery {
  std::string_view plugin;
  std::string_view name;
};

// The shell's default core set: the application's information and listeners, the web view's
// and the window's queries.
constexpr std::array<CoreQuery, 25> kCoreQueries = {{
    {"app", "name"},
    {"app", "version"},
    {"app", "identifier"},
    {"app", "register_listener"},
    {"app", "remove_listener"},
    {"webview", "get_all_webviews"},
    {"webview", "webview_position"},
    {"webview", "webview_size"},
    {"window", "inner_position"},
    {"window", "outer_position"},
    {"window", "inner_size"},
    {"window", "outer_size"},
    {"window", "current_monitor"},
    {"window", "primary_monitor"},
    {"window", "available_monitors"},
    {"window", "scale_factor"},
    {"window", "theme"},
    {"window", "title"},
    {"window", "is_maximized"},
    {"window", "is_minimized"},
    {"window", "is_fullscreen"},
    {"window", "is_visible"},
    {"window", "is_focused"},
    {"window", "is_decorated"},
    {"window", "is_resizable"},
}};

// Core parts whose every operation the default set holds.
constexpr std::array<std::string_view, 6> kCorePlugins = {"event", "image",     "menu",
                                                          "path",  "resources", "tray"};

// Linear search for an exact, case-sensitive match; an empty list matches nothing.
bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::optional<ShellOperation> parse_shell_operation(std::string_view command) {
  // substr clamps to the command's length, so a shorter command such as "plug" compares unequal
  // and is treated as a program command.
  if (command.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  command.remove_prefix(kPrefix.size());
  // Splits at the first '|', so "plugin:a|b|c" gives plugin "a" and name "b|c"; "plugin:|" gives
  // two empty parts.
  std::size_t bar = command.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return ShellOperation{std::string(command.substr(0, bar)), std::string(command.substr(bar + 1))};
}

std::string ShellGrant::permission_for(const ShellOperation& operation) {
  // Any name under these plug-ins maps here, known or not.
  if (std::find(kCorePlugins.begin(), kCorePlugins.end(), operation.plugin) != kCorePlugins.end())
    return "core:default";
  for (const auto& query : kCoreQueries)
    if (query.plugin == operation.plugin && query.name == operation.name) return "core:default";
  // {"window","set_title"} becomes "window:set-title", while {"window","title"} has already
  // returned "core:default".
  std::string name = operation.name;
  std::replace(name.begin(), name.end(), '_', '-');
  return operation.plugin + ":" + name;
}

bool ShellGrant::allows(const ShellOperation& operation, std::string_view window_label,
                        std::string_view origin) const {
  // All three lists must name the value exactly; permission_for is only built once window and
  // origin have matched.
  return contains(config_.windows, window_label) && contains(config_.origins, origin) &&
         contains(config_.allow, permission_for(operation));
}

std::string refusal_text(const ShellOperation& operation) {
  return operation.plugin + "." + operation.name + " not allowed by the page's grant";
}

}  // namespace sorelvian
