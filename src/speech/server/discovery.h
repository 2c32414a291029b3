#pragma once

// Finding what the speech engine needs on disk: the resources folder that ships with the
// program, the server project folder, the Python interpreter that runs the server and the
// ffmpeg program. Each search tries a fixed list of candidates in a fixed order and takes the
// first that passes. Nothing is cached, so a runtime unpacked a moment ago is found by the
// very next call; none of them fails or reports anything.

#include <filesystem>
#include <optional>
#include <vector>

#include "core/app_handle.h"

namespace sorelvian {

// Where the searches start: the running program's own file and the application's local data
// folder. Candidates built from one that is unknown are skipped.
struct DiscoveryOrigin {
  std::optional<std::filesystem::path> program_path;
  std::optional<std::filesystem::path> local_data_dir;
};

// The running program's origin, with the local data folder as the handle resolves it.
DiscoveryOrigin discovery_origin(const AppHandle& app);

// The program path, then its parent, and so on: at most eight paths, fewer when the top of
// the file system comes first.
std::vector<std::filesystem::path> program_ancestors(const std::filesystem::path& program_path);

// `resources` beside the program, else `Resources` or `resources` in the folder above it.
std::optional<std::filesystem::path> find_resources_dir();
std::optional<std::filesystem::path> find_resources_dir(const DiscoveryOrigin& origin);

// `99_audio_generation` in the resources folder, else the first one found walking upward
// from the program; only a folder that holds `04_src/server.py` counts.
std::optional<std::filesystem::path> find_server_dir();
std::optional<std::filesystem::path> find_server_dir(const DiscoveryOrigin& origin);

// Whether the folder holds `04_src/server.py` (of any kind).
bool has_server_entry(const std::filesystem::path& folder);

// The bare interpreter name: the last candidate, looked up on PATH, and what find_python falls
// back to when no interpreter is to be found.
inline const std::filesystem::path kBarePython = "python3";

// The interpreter for the server folder (empty when none was found): the local data folder's
// runtime, the resources folder's, the server's virtual environment, $QUELTO_PYTHON, then
// python3 as the program search finds it on PATH; otherwise the bare name "python3".
std::filesystem::path find_python(const AppHandle& app, const std::filesystem::path& server_dir);
std::filesystem::path find_python(const DiscoveryOrigin& origin,
                                  const std::filesystem::path& server_dir);

// Whether find_python found an interpreter on disk (one found on PATH included) rather than
// falling back to the bare name.
bool is_python_on_disk(const std::filesystem::path& python);

// ffmpeg in the resources folder, else beside the program or up to seven folders above it;
// otherwise the bare name "ffmpeg", left to the program search.
std::filesystem::path find_ffmpeg();
std::filesystem::path find_ffmpeg(const DiscoveryOrigin& origin);

}  // namespace sorelvian
