#pragma once

// One binding per command: it takes the command's arguments in the table's order, stops at
// the first that fails, and runs the body with them.

#include "core/app_handle.h"
#include "lib/command_args.h"
#include "lib/command_table.h"
#include "support/runtime.h"

namespace sorelvian::bindings {

using QuickBinding = CommandReply (*)(CommandArgs&, const AppHandle&);
using TaskBinding = Task<CommandReply> (*)(CommandArgs, AppHandle);

// Run at once, on the main thread: they neither block nor wait, so a hop to a worker thread
// and back would cost more than the command itself.
CommandReply open_url(CommandArgs& args, const AppHandle& app);
CommandReply show_in_folder(CommandArgs& args, const AppHandle& app);
CommandReply get_downloads_dir(CommandArgs& args, const AppHandle& app);
CommandReply tts_shutdown(CommandArgs& args, const AppHandle& app);

// Run as tasks.
Task<CommandReply> load_settings(CommandArgs args, AppHandle app);
Task<CommandReply> save_settings(CommandArgs args, AppHandle app);
Task<CommandReply> get_sorelvian_documents_dir(CommandArgs args, AppHandle app);
Task<CommandReply> get_hw_stats(CommandArgs args, AppHandle app);
Task<CommandReply> get_hardware_list(CommandArgs args, AppHandle app);
Task<CommandReply> start_tts_server(CommandArgs args, AppHandle app);
Task<CommandReply> tts_health(CommandArgs args, AppHandle app);
Task<CommandReply> tts_list_voices(CommandArgs args, AppHandle app);
Task<CommandReply> tts_synthesize(CommandArgs args, AppHandle app);
Task<CommandReply> tts_normalize(CommandArgs args, AppHandle app);
Task<CommandReply> create_schedule_folder(CommandArgs args, AppHandle app);
Task<CommandReply> scan_audio_files(CommandArgs args, AppHandle app);
Task<CommandReply> delete_audio_file(CommandArgs args, AppHandle app);
Task<CommandReply> download_dependency(CommandArgs args, AppHandle app);
Task<CommandReply> check_local_dependencies(CommandArgs args, AppHandle app);
Task<CommandReply> check_voice_model_installed(CommandArgs args, AppHandle app);
Task<CommandReply> import_voice_model(CommandArgs args, AppHandle app);

}  // namespace sorelvian::bindings
