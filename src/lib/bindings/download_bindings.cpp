/*
 * Placeholders for the download and voice import commands. Each takes its text arguments and
 * replies with the first argument failure if there is one, and otherwise with the not-built
 * failure.
 */
#include "lib/bindings/bindings.h"

namespace sorelvian::bindings {

Task<CommandReply> download_dependency(CommandArgs args, AppHandle app) {
  auto url = args.required<std::string>("url");
  auto target_name = args.required<std::string>("targetName");
  if (args.failure()) co_return *args.failure();
  co_return not_built("download_dependency");
}

Task<CommandReply> import_voice_model(CommandArgs args, AppHandle app) {
  auto zip_path = args.required<std::string>("zipPath");
  if (args.failure()) co_return *args.failure();
  co_return not_built("import_voice_model");
}

}  // namespace sorelvian::bindings
