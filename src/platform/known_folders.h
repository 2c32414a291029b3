#pragma once

// The user's known folders, after the XDG base-directory and user-dirs conventions.
// Each is absent when the environment gives no way to find it.

#include <filesystem>
#include <optional>

namespace sorelvian {

std::optional<std::filesystem::path> home_dir();
// $XDG_CONFIG_HOME, else ~/.config: the roaming application-data folder.
std::optional<std::filesystem::path> roaming_data_dir();
// $XDG_DATA_HOME, else ~/.local/share: the local application-data folder.
std::optional<std::filesystem::path> local_data_dir();
// XDG_DOCUMENTS_DIR from user-dirs.dirs, else ~/Documents.
std::optional<std::filesystem::path> documents_dir();
// XDG_DOWNLOAD_DIR from user-dirs.dirs, else ~/Downloads.
std::optional<std::filesystem::path> downloads_dir();
// $TMPDIR, else /tmp.
std::filesystem::path temp_dir();
// The running program's own file.
std::optional<std::filesystem::path> executable_path();

}  // namespace sorelvian
