#include "shell/core_operations.h"

namespace sorelvian {

std::optional<CommandReply> run_core_operation(const AppConfig& config,
                                               const ShellOperation& operation) {
  if (operation.plugin == "window" || ShellGrant::permission_for(operation) != "core:default")
    return std::nullopt;
  if (operation.plugin == "app") {
    if (operation.name == "name") return nlohmann::ordered_json(config.product_name);
    if (operation.name == "version") return nlohmann::ordered_json(config.version);
    if (operation.name == "identifier") return nlohmann::ordered_json(config.identifier);
  }
  // The page's events go through the bridge itself, and nothing of the page uses the rest.
  return fail(operation.plugin + "." + operation.name + " is not available here");
}

}  // namespace sorelvian
