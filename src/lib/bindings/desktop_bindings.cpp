/*
 * Placeholder bodies for the desktop commands, each of which replies with the not-built failure.
 * The bodies that have arguments take them first, so a call that lacks or mistypes one fails with
 * that argument's text instead of the not-built text.
 */
#include "lib/bindings/bindings.h"

namespace sorelvian::bindings {

Task<CommandReply> load_settings(CommandArgs args, AppHandle app) {
  co_return not_built("load_settings");
}

// The reader hands back whatever value is under settings, so only a bytes payload or an absent key
// can fail here.
Task<CommandReply> save_settings(CommandArgs args, AppHandle app) {
  // Until the settings record has its own reader, any JSON object stands in for it.
  args.required_as<nlohmann::json>(
      "settings", [](const nlohmann::json& value) -> Result<nlohmann::json> { return value; });
  if (args.failure()) co_return *args.failure();
  co_return not_built("save_settings");
}

Task<CommandReply> get_sorelvian_documents_dir(CommandArgs args, AppHandle app) {
  co_return not_built("get_sorelvian_documents_dir");
}

Task<CommandReply> get_downloads_dir(CommandArgs args, AppHandle app) {
  co_return not_built("get_downloads_dir");
}

// This is the quick shape, so the reply goes back at once without a task. url is taken only so
// that a call without it fails on it.
CommandReply open_url(CommandArgs& args, const AppHandle& app) {
  auto url = args.required<std::string>("url");
  if (args.failure()) return *args.failure();
  return not_built("open_url");
}

CommandReply show_in_folder(CommandArgs& args, const AppHandle& app) {
  auto path = args.required<std::string>("path");
  if (args.failure()) return *args.failure();
  return not_built("show_in_folder");
}

Task<CommandReply> get_hw_stats(CommandArgs args, AppHandle app) {
  co_return not_built("get_hw_stats");
}

Task<CommandReply> get_hardware_list(CommandArgs args, AppHandle app) {
  co_return not_built("get_hardware_list");
}

}  // namespace sorelvian::bindings
