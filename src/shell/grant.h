#pragma once

// The grant of shell operations to the page: an operation runs only when the grant lists the
// permission it needs, for the calling window and origin. The program's own commands are not
// subject to it.

#include <optional>
#include <string>
#include <string_view>

#include "core/app_config.h"

namespace sorelvian {

// A shell operation as the page names it: "plugin:window|minimize".
struct ShellOperation {
  std::string plugin;
  std::string name;
  bool operator==(const ShellOperation&) const = default;
};

// The operation a page call names, or nullopt for a program command.
std::optional<ShellOperation> parse_shell_operation(std::string_view command);

// The origin name the grant uses for the page's own origin.
inline constexpr std::string_view kPageOriginName = "page";

class ShellGrant {
 public:
  explicit ShellGrant(GrantConfig config) : config_(std::move(config)) {}

  // "core:default" for the shell's default core set (the application's information, events,
  // images, menus, paths, resources, the tray, the web view's and the window's queries), else
  // "<plugin>:<name>" with '-' for '_'.
  static std::string permission_for(const ShellOperation& operation);

  bool allows(const ShellOperation& operation, std::string_view window_label,
              std::string_view origin) const;

 private:
  GrantConfig config_;
};

// What a refused call fails with: "window.hide not allowed by the page's grant".
std::string refusal_text(const ShellOperation& operation);

}  // namespace sorelvian
