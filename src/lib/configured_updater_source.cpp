// The updater's manifest locations and key in the program users get: the configuration's.
#include "shell/updater_source.h"

namespace sorelvian {

UpdaterConfig updater_source(const UpdaterConfig& configured) {
  return configured;
}

}  // namespace sorelvian
