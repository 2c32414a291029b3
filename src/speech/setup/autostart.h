#pragma once

// The first start of the speech server, once the window is up: the set-up wizard instead when
// what the server needs is not on disk yet.

#include <string>

#include "core/app_handle.h"
#include "speech/server/server_lifecycle.h"
#include "support/http_client.h"
#include "support/runtime.h"

namespace sorelvian {

// The program's own settings of a start, whose restarts start the server as the auto-start
// does: with the dependency check first.
ServerStartSettings autostart_settings(const AppHandle& app);

// Started once by the set-up hook, and again by each restart of a server that ended by itself:
// announces `need_setup` when the runtime or the base voice model is missing, and otherwise
// runs the start sequence.
Task<void> autostart_task(AppHandle app, std::string token, HttpClient client);
Task<void> autostart_task(AppHandle app, std::string token, HttpClient client,
                          ServerStartSettings settings);

}  // namespace sorelvian
