/*
 * Routes a page call by its name to one of the program's command bindings. A quick binding runs on
 * the calling thread and its reply goes straight to the call's responder. A task binding is
 * wrapped so that exceptions become failures and is spawned on the runtime, and its reply is
 * posted back to the main thread before the responder runs.
 */
#include "lib/command_table.h"

#include <array>
#include <exception>
#include <variant>

#include "lib/commands/command_bindings.h"

namespace sorelvian {
namespace {

struct CommandEntry {
  std::string_view name;
  std::variant<bindings::QuickBinding, bindings::TaskBinding> binding;
};

// Each name appears once. The variant takes the type of the binding's pointer, and that type
// decides whether the command is quick or a task.
constexpr std::array<CommandEntry, 21> kCommands = {{
    {"load_settings", &bindings::load_settings},
    {"save_settings", &bindings::save_settings},
    {"get_sorelvian_documents_dir", &bindings::get_sorelvian_documents_dir},
    {"get_downloads_dir", &bindings::get_downloads_dir},
    {"open_url", &bindings::open_url},
    {"show_in_folder", &bindings::show_in_folder},
    {"get_hw_stats", &bindings::get_hw_stats},
    {"get_hardware_list", &bindings::get_hardware_list},
    {"start_tts_server", &bindings::start_tts_server},
    {"tts_shutdown", &bindings::tts_shutdown},
    {"tts_health", &bindings::tts_health},
    {"tts_list_voices", &bindings::tts_list_voices},
    {"tts_synthesize", &bindings::tts_synthesize},
    {"tts_normalize", &bindings::tts_normalize},
    {"create_schedule_folder", &bindings::create_schedule_folder},
    {"scan_audio_files", &bindings::scan_audio_files},
    {"delete_audio_file", &bindings::delete_audio_file},
    {"download_dependency", &bindings::download_dependency},
    {"check_local_dependencies", &bindings::check_local_dependencies},
    {"check_voice_model_installed", &bindings::check_voice_model_installed},
    {"import_voice_model", &bindings::import_voice_model},
}};

// Scans all 21 entries in turn, comparing names byte for byte, and returns null for any other
// name.
const CommandEntry* find_command(std::string_view name) {
  for (const auto& entry : kCommands)
    if (entry.name == name) return &entry;
  return nullptr;
}

// Nothing may escape a task: an exception becomes the call's failure text.
Task<CommandReply> guarded(bindings::TaskBinding binding, CommandArgs args, AppHandle app) {
  try {
    co_return co_await binding(std::move(args), std::move(app));
  } catch (const std::exception& error) {
    // An exception derived from std::exception becomes a failure whose text is its what() text.
    co_return fail(error.what());
  }
}

}  // namespace

bool is_command_name(std::string_view name) {
  return find_command(name) != nullptr;
}

bool dispatch_command(PageCall& call, const AppHandle& app) {
  const CommandEntry* entry = find_command(call.command);
  // Returns before the payload is moved, so an unknown name leaves the call as it came.
  if (!entry) return false;
  // From here on, the call's payload belongs to args.
  CommandArgs args(call.command, std::move(call.payload));
  if (auto quick = std::get_if<bindings::QuickBinding>(&entry->binding)) {
    call.respond((*quick)(args, app));
    return true;
  }
  // Any entry that is not quick holds a task binding, so this get cannot throw.
  auto task = std::get<bindings::TaskBinding>(entry->binding);
  // The responder moves on to the main thread, so the page's reply is also released there
  // and never costs the main loop a second wake-up.
  auto answer = [app, respond = std::move(call.respond)](CommandReply reply) mutable {
    app.post_to_main([respond = std::move(respond), reply = std::move(reply)]() mutable {
      respond(std::move(reply));
    });
  };
  // args and the handle move into the guarded task, and answer runs with the task's reply when the
  // task ends.
  app.runtime().spawn(guarded(task, std::move(args), app), std::move(answer));
  return true;
}

}  // namespace sorelvian
