// The updater's manifest locations and key in the program users get: the configuration's.
#include "updater/manifest_location.h"

namespace sorelvian {

UpdaterConfig manifest_location(const UpdaterConfig& configured) {
  return configured;
}

}  // namespace sorelvian
