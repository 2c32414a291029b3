/*
 * Full bodies of the desktop commands: settings, folders, links and hardware figures. Each passes
 * its arguments, if it has any, to the desktop function of the same name and turns the result into
 * the reply; a failure is passed on unchanged.
 */
#include "desktop/folders.h"
#include "desktop/hardware_list.h"
#include "desktop/hw_stats.h"
#include "desktop/links.h"
#include "desktop/settings.h"
#include "desktop/settings_reader.h"
#include "lib/commands/command_bindings.h"

namespace sorelvian::bindings {
namespace {

// Maps a result without a value to JSON null on success, or to its failure.
CommandReply null_or_failure(const Result<void>& done) {
  if (!done) return done.failure();
  return nlohmann::json(nullptr);
}

}  // namespace

Task<CommandReply> load_settings(CommandArgs args, AppHandle app) {
  auto settings = sorelvian::load_settings(app);
  if (!settings) co_return settings.failure();
  co_return settings_to_json(*settings);
}

Task<CommandReply> save_settings(CommandArgs args, AppHandle app) {
  // If reading settings fails, check_text returns at once, so the reply is the reader's failure
  // and the default output_dir is never held to the folder rule.
  auto settings = args.required_as<AppSettings>("settings", &read_settings_value);
  args.check_text("settings.outputDir", settings.output_dir, check_library_folder);
  if (args.failure()) co_return *args.failure();
  co_return null_or_failure(sorelvian::save_settings(app, settings));
}

Task<CommandReply> get_sorelvian_documents_dir(CommandArgs args, AppHandle app) {
  co_return nlohmann::json(sorelvian::get_sorelvian_documents_dir());
}

CommandReply get_downloads_dir(CommandArgs& args, const AppHandle& app) {
  return nlohmann::json(sorelvian::get_downloads_dir());
}

CommandReply open_url(CommandArgs& args, const AppHandle& app) {
  auto url = args.required<std::string>("url");
  if (args.failure()) return *args.failure();
  return null_or_failure(sorelvian::open_url(url));
}

CommandReply show_in_folder(CommandArgs& args, const AppHandle& app) {
  // The path must pass check_path_text before show_in_folder sees it, whereas open_url's url is
  // held to no rule.
  auto path = args.required_text("path", check_path_text);
  if (args.failure()) return *args.failure();
  return null_or_failure(sorelvian::show_in_folder(path));
}

Task<CommandReply> get_hw_stats(CommandArgs args, AppHandle app) {
  auto stats = co_await sorelvian::get_hw_stats(app);
  if (!stats) co_return stats.failure();
  co_return to_json(*stats);
}

Task<CommandReply> get_hardware_list(CommandArgs args, AppHandle app) {
  auto entries = co_await sorelvian::get_hardware_list(app);
  if (!entries) co_return entries.failure();
  // An ordered array keeps the entries in the order that get_hardware_list gave them.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& entry : *entries) list.push_back(to_json(entry));
  co_return list;
}

}  // namespace sorelvian::bindings
