/*
 * Placeholders for synthesis and normalisation, which take their arguments as full bodies would
 * and then reply not built.
 */
#include "lib/bindings/bindings.h"

namespace sorelvian::bindings {

// Only text is required. An absent or null optional stays empty without failing, while a present
// one of the wrong type fails.
Task<CommandReply> tts_synthesize(CommandArgs args, AppHandle app) {
  auto text = args.required<std::string>("text");
  auto speaker = args.optional<std::string>("speaker");
  auto output_dir = args.optional<std::string>("outputDir");
  auto file_name = args.optional<std::string>("fileName");
  auto output_format = args.optional<std::string>("outputFormat");
  auto clear_cache = args.optional<bool>("clearCache");
  auto skip_llm = args.optional<bool>("skipLlm");
  auto rate = args.optional<double>("rate");
  auto pitch = args.optional<double>("pitch");
  auto emotion = args.optional<std::int32_t>("emotion");
  auto emphasis = args.optional<std::int32_t>("emphasis");
  if (args.failure()) co_return *args.failure();
  co_return not_built("tts_synthesize");
}

Task<CommandReply> tts_normalize(CommandArgs args, AppHandle app) {
  auto text = args.required<std::string>("text");
  // The style levels are taken as unsigned here, while tts_synthesize takes emotion and emphasis
  // as signed.
  auto emotion = args.optional<std::uint32_t>("emotion");
  auto emphasis = args.optional<std::uint32_t>("emphasis");
  auto pause = args.optional<std::uint32_t>("pause");
  if (args.failure()) co_return *args.failure();
  co_return not_built("tts_normalize");
}

}  // namespace sorelvian::bindings
