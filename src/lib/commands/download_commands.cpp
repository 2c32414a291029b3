/*
 * Bodies for downloading a dependency and importing a voice model archive. Each awaits its setup
 * function once its arguments pass.
 */
#include "lib/commands/command_bindings.h"
#include "speech/setup/download.h"
#include "speech/setup/download_locations.h"
#include "speech/setup/voice_import.h"

namespace sorelvian::bindings {

Task<CommandReply> download_dependency(CommandArgs args, AppHandle app) {
  auto url = args.required<std::string>("url");
  // Only targetName is held to the path rule; url is held instead to the program's download
  // locations.
  auto target_name = args.required_text("targetName", check_path_text);
  if (args.failure()) co_return *args.failure();
  // Refused before the start event, so that the page shows no download that never begins.
  if (!is_download_location(download_locations(), url))
    co_return fail("Địa chỉ tải xuống không được phép: \"" + url +
                   "\" (chỉ nhận các địa chỉ tải xuống của chương trình)");
  // Reached only with a permitted url. A failure of the download is passed on unchanged.
  auto done = co_await sorelvian::download_dependency(std::move(url), std::move(target_name), app);
  if (!done) co_return done.failure();
  co_return nlohmann::json(nullptr);
}

Task<CommandReply> import_voice_model(CommandArgs args, AppHandle app) {
  auto zip_path = args.required_text("zipPath", check_path_text);
  if (args.failure()) co_return *args.failure();
  auto voice_id = co_await sorelvian::import_voice_model(std::move(zip_path), app);
  if (!voice_id) co_return voice_id.failure();
  co_return nlohmann::json(*voice_id);
}

}  // namespace sorelvian::bindings
