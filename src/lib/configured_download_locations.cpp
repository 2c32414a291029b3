// The download locations of the program users get: the build settings
// SORELVIAN_DOWNLOAD_URL_PYTHON, SORELVIAN_DOWNLOAD_URL_MODEL, SORELVIAN_DOWNLOAD_URL_TEXT_NOR
// and SORELVIAN_DOWNLOAD_URL_VOICES, fixed at build time.
#include "speech/setup/download_locations.h"

namespace sorelvian {

const DownloadLocations& download_locations() {
  static const DownloadLocations kConfigured{
      SORELVIAN_DOWNLOAD_URL_PYTHON, SORELVIAN_DOWNLOAD_URL_MODEL, SORELVIAN_DOWNLOAD_URL_TEXT_NOR,
      SORELVIAN_DOWNLOAD_URL_VOICES};
  return kConfigured;
}

}  // namespace sorelvian
