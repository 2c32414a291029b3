/*
 * Placeholders for the speech server commands. Only check_voice_model_installed takes arguments,
 * so it alone can fail on voiceId or voiceType before it replies not built.
 */
#include "lib/bindings/bindings.h"

namespace sorelvian::bindings {

Task<CommandReply> start_tts_server(CommandArgs args, AppHandle app) {
  co_return not_built("start_tts_server");
}

Task<CommandReply> tts_shutdown(CommandArgs args, AppHandle app) {
  co_return not_built("tts_shutdown");
}

Task<CommandReply> tts_health(CommandArgs args, AppHandle app) {
  co_return not_built("tts_health");
}

Task<CommandReply> tts_list_voices(CommandArgs args, AppHandle app) {
  co_return not_built("tts_list_voices");
}

Task<CommandReply> check_local_dependencies(CommandArgs args, AppHandle app) {
  co_return not_built("check_local_dependencies");
}

Task<CommandReply> check_voice_model_installed(CommandArgs args, AppHandle app) {
  // voiceType is still taken after voiceId fails, but lookup then returns null at once, so only
  // the first failure is kept.
  auto voice_id = args.required<std::string>("voiceId");
  auto voice_type = args.required<std::string>("voiceType");
  if (args.failure()) co_return *args.failure();
  co_return not_built("check_voice_model_installed");
}

}  // namespace sorelvian::bindings
