#pragma once

// The updater plug-in: the page's check for a newer version, and the download, verification
// and install of what a check found, with the download's progress sent to the page as
// "updater-download" events. The steps run on the blocking pool; answers go out on the main
// thread.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/page_call.h"
#include "updater/updater.h"

namespace sorelvian {

// The event that carries a download's progress: {rid, event: "Started", data: {contentLength}},
// {rid, event: "Progress", data: {chunkLength}}, {rid, event: "Finished"}.
inline constexpr const char* kUpdaterDownloadEvent = "updater-download";

class UpdaterPlugin {
 public:
  // The app gives the HTTP client, the blocking pool, the main thread and the page's events.
  UpdaterPlugin(AppHandle app, UpdaterSettings settings, Result<InstallTarget> target);
  ~UpdaterPlugin();

  // Runs the updater operation `name` (check; download_and_install, download, install with
  // {rid}); false when there is no such operation. Main thread only.
  bool run(const std::string& name, const nlohmann::json& args, Responder& respond);

  struct State;

 private:
  // The job of a download or install operation, once its rid names a found update and no
  // other download or install runs.
  Result<std::function<CommandReply()>> prepare(const std::string& name,
                                                const nlohmann::json& args);

  AppHandle app_;
  std::shared_ptr<State> state_;
};

}  // namespace sorelvian
