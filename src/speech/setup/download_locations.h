#pragma once

// Where the first-run set-up downloads the Python runtime and the two models, and where the
// page downloads further voices.
//
// The locations are chosen when a program is linked, not here: each executable that reports
// them links exactly one translation unit defining download_locations(). The program users get
// links src/lib/configured_download_locations.cpp, which holds the values the build was
// configured with and reads nothing at run time; only the end-to-end tests' own variant of the
// program links a loopback set instead (tests/e2e/loopback_download_locations.cpp). So nothing
// a user's build ships can be pointed elsewhere, and the speech engine never knows which set
// it reports.

#include <string>
#include <string_view>

namespace sorelvian {

struct DownloadLocations {
  std::string python;    // the runtime archive python.zip
  std::string model;     // the base voice model archive Sorelvian_Voice_Model.zip
  std::string text_nor;  // the text-normalisation model archive text_nor_model.zip
  std::string voices;    // the folder of the voice archives: the voice id and ".zip" follow
};

const DownloadLocations& download_locations();

// Whether url is one of the locations: one of the three archives, or a voice archive
// (the voice folder, a voice id of letters, digits, "_" and "-", and ".zip"). The program runs
// what the runtime archive holds, so a page may fetch nothing but the program's own archives.
bool is_download_location(const DownloadLocations& locations, std::string_view url);

}  // namespace sorelvian
