/*
 * Bodies for the speech server commands. They take shared state such as the HTTP client and the
 * server token from the app handle and pass it to the server functions.
 */
#include "core/shared_state.h"
#include "lib/commands/command_bindings.h"
#include "speech/server/server_api.h"
#include "speech/server/server_lifecycle.h"
#include "speech/setup/autostart.h"
#include "speech/setup/model_checks.h"

namespace sorelvian::bindings {

Task<CommandReply> start_tts_server(CommandArgs args, AppHandle app) {
  // Its server, should it end by itself, is started again as the auto-start starts one.
  sorelvian::start_tts_server(app, autostart_settings(app));
  // The reply is null on every return, since the outcome of the start is not looked at.
  co_return nlohmann::json(nullptr);
}

CommandReply tts_shutdown(CommandArgs& args, const AppHandle& app) {
  sorelvian::tts_shutdown(app);
  return nlohmann::json(nullptr);
}

Task<CommandReply> tts_health(CommandArgs args, AppHandle app) {
  // The status is the reply on every return, as this command has no failure path of its own.
  auto status = co_await sorelvian::tts_health(app, app.state<HttpClient>());
  co_return to_json(status);
}

Task<CommandReply> tts_list_voices(CommandArgs args, AppHandle app) {
  auto voices = co_await sorelvian::tts_list_voices(app, app.state<ServerToken>().value,
                                                    app.state<HttpClient>());
  if (!voices) co_return voices.failure();
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& voice : *voices) list.push_back(to_json(voice));
  co_return list;
}

Task<CommandReply> check_local_dependencies(CommandArgs args, AppHandle app) {
  // Runs the dependency check inside the task itself, with no hop to the blocking pool.
  co_return to_json(sorelvian::check_local_dependencies(app));
}

Task<CommandReply> check_voice_model_installed(CommandArgs args, AppHandle app) {
  auto voice_id = args.required<std::string>("voiceId");
  auto voice_type = args.required<std::string>("voiceType");
  if (args.failure()) co_return *args.failure();
  // Both arguments are passed on as given, with no path rule applied.
  co_return nlohmann::json(sorelvian::check_voice_model_installed(app, voice_id, voice_type));
}

}  // namespace sorelvian::bindings
