/*
 * Placeholders for the library commands, which take and check their arguments and then reply not
 * built.
 */
#include "lib/bindings/bindings.h"

namespace sorelvian::bindings {

// Takes all eleven arguments in order, and after the first failure the rest are skipped. For
// example, if rate is given as text, the reply names rate, and emotion, emphasis and pause are
// never looked up.
Task<CommandReply> create_schedule_folder(CommandArgs args, AppHandle app) {
  auto output_dir = args.required<std::string>("outputDir");
  auto date_str = args.required<std::string>("dateStr");
  auto text = args.required<std::string>("text");
  auto file_name = args.optional<std::string>("fileName");
  auto output_format = args.optional<std::string>("outputFormat");
  auto speaker = args.optional<std::string>("speaker");
  auto rate = args.required<double>("rate");
  auto pitch = args.required<double>("pitch");
  auto emotion = args.required<std::int32_t>("emotion");
  auto emphasis = args.required<std::int32_t>("emphasis");
  auto pause = args.required<std::int32_t>("pause");
  if (args.failure()) co_return *args.failure();
  co_return not_built("create_schedule_folder");
}

Task<CommandReply> scan_audio_files(CommandArgs args, AppHandle app) {
  auto output_dir = args.required<std::string>("outputDir");
  if (args.failure()) co_return *args.failure();
  co_return not_built("scan_audio_files");
}

// A missing filePath fails with the missing-key text, and a present one still ends in not built.
Task<CommandReply> delete_audio_file(CommandArgs args, AppHandle app) {
  auto file_path = args.required<std::string>("filePath");
  if (args.failure()) co_return *args.failure();
  co_return not_built("delete_audio_file");
}

}  // namespace sorelvian::bindings
