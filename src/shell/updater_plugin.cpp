#include "shell/updater_plugin.h"

namespace sorelvian {

bool run_updater_operation(const std::string& name, Responder& respond) {
  if (name != "check" && name != "download" && name != "install" && name != "download_and_install")
    return false;
  respond(fail("the updater is not available yet"));
  return true;
}

}  // namespace sorelvian
