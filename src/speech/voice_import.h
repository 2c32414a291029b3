#pragma once

// Installing a voice from a zip archive the user already has: the voice id is learnt from the
// archive's layout, then the whole archive is unpacked into the local data folder, where the
// voice checks find it. The user's archive stays where it is.

#include <filesystem>
#include <string>

#include "app/app_handle.h"
#include "support/result.h"
#include "support/runtime.h"

namespace sorelvian {

// The voice id of the first entry, in central-directory order, that lies in one of the voice
// layouts: "01_Model/RVC/{id}/..." or "01_Model/Sorelvian_Voice_Model/Refer_audio/{id}/...".
Result<std::string> detect_voice_id_in_zip(const std::filesystem::path& archive);

// Checks and unpacks the archive at zip_path; the result is the voice id.
Task<Result<std::string>> import_voice_model(std::string zip_path, AppHandle app);

}  // namespace sorelvian
