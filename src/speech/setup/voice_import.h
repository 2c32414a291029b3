#pragma once

// Installing a voice from a zip archive the user already has: the voice id is learnt from the
// archive's layout, then that voice's folder is unpacked into the local data folder, where the
// voice checks find it. Nothing else of the archive is unpacked: a voice archive has no say
// over the runtime or the other models beside it. The user's archive stays where it is.

#include <filesystem>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "support/result.h"
#include "support/runtime.h"

namespace sorelvian {

struct ArchiveVoice {
  std::string id;
  // The voice's own folder in the archive, by its names ({"01_Model", "RVC", id}).
  std::vector<std::string> folder;
};

// The voice of the first entry, in central-directory order, that lies in one of the voice
// layouts: "01_Model/RVC/{id}/..." or "01_Model/Sorelvian_Voice_Model/Refer_audio/{id}/...".
Result<ArchiveVoice> detect_voice_id_in_zip(const std::filesystem::path& archive);

// Checks the archive at zip_path and unpacks its voice's folder; the result is the voice id.
Task<Result<std::string>> import_voice_model(std::string zip_path, AppHandle app);

}  // namespace sorelvian
