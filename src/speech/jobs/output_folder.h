#pragma once

// Where a synthesis or a schedule may make its job folders: the library (the settings' output
// folder) itself, or a job folder directly inside it. The page names the folder, and the
// speech server writes into whatever folder it is sent, so the folder is held to the library
// before anything is made there.

#include <filesystem>

#include "support/result.h"

namespace sorelvian {

// Accepts output_dir when it names library as the settings write it, or when it is, with
// its links resolved, the library or a folder directly inside it that holds a job's
// config.json (reached from the library without following a link). The refusal is the reason,
// in Vietnamese, to follow the name of what was refused.
Result<void> check_output_folder(const std::filesystem::path& output_dir,
                                 const std::filesystem::path& library);

}  // namespace sorelvian
