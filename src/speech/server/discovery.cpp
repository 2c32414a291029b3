#include "speech/server/discovery.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/known_folders.h"
#include "platform/program_search.h"
#include "platform/unicode_text.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kWalkLength = 8;
constexpr std::string_view kServerFolder = "99_audio_generation";

// The tests follow links, and any error (no access, an empty path) counts as a failed test.
bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool path_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// A path's parent, or none at the top ("/" is its own parent to the standard library).
std::optional<fs::path> parent_of(const fs::path& path) {
  fs::path parent = path.parent_path();
  if (parent.empty() || parent == path) return std::nullopt;
  return parent;
}

bool is_server_folder(const fs::path& candidate) {
  return is_folder(candidate) && has_server_entry(candidate);
}

// The interpreter named by QUELTO_PYTHON, when it is valid text and names something on disk.
// A relative value counts from the working folder; it is made absolute here because the
// server is started in a working folder of its own.
std::optional<fs::path> python_from_environment() {
  const char* value = std::getenv("QUELTO_PYTHON");
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  fs::path path(value);
  if (!path_exists(path)) return std::nullopt;
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  return error ? path : absolute;
}

std::optional<fs::path> first_passing(const std::vector<fs::path>& candidates,
                                      bool (*test)(const fs::path&)) {
  for (const auto& candidate : candidates)
    if (test(candidate)) return candidate;
  return std::nullopt;
}

// Without the ".exe" ending, the file `ffmpeg` and the folder `ffmpeg` (whose `bin` is a later
// candidate) share one name, so a folder must not pass for the program.
bool exists_as_non_folder(const fs::path& path) {
  return path_exists(path) && !is_folder(path);
}

}  // namespace

DiscoveryOrigin discovery_origin(const AppHandle& app) {
  return {executable_path(), app.app_local_data_dir()};
}

std::vector<fs::path> program_ancestors(const fs::path& program_path) {
  std::vector<fs::path> walk;
  std::optional<fs::path> current = program_path;
  while (current && walk.size() < kWalkLength) {
    walk.push_back(*current);
    current = parent_of(*current);
  }
  return walk;
}

std::optional<fs::path> find_resources_dir() {
  return find_resources_dir(DiscoveryOrigin{executable_path(), std::nullopt});
}

std::optional<fs::path> find_resources_dir(const DiscoveryOrigin& origin) {
  if (!origin.program_path) return std::nullopt;
  auto folder = parent_of(*origin.program_path);
  if (!folder) return std::nullopt;
  auto above = parent_of(*folder);
  // Without a folder above, the last two candidates are empty paths, which never pass.
  const fs::path candidates[] = {*folder / "resources", above ? *above / "Resources" : fs::path(),
                                 above ? *above / "resources" : fs::path()};
  for (const auto& candidate : candidates)
    if (is_folder(candidate)) return candidate;
  return std::nullopt;
}

std::optional<fs::path> find_server_dir() {
  return find_server_dir(DiscoveryOrigin{executable_path(), std::nullopt});
}

std::optional<fs::path> find_server_dir(const DiscoveryOrigin& origin) {
  if (auto resources = find_resources_dir(origin)) {
    fs::path candidate = *resources / kServerFolder;
    if (is_server_folder(candidate)) return candidate;
  }
  if (!origin.program_path) return std::nullopt;
  for (const auto& step : program_ancestors(*origin.program_path)) {
    fs::path candidate = step / kServerFolder;
    if (is_server_folder(candidate)) return candidate;
  }
  return std::nullopt;
}

bool has_server_entry(const fs::path& folder) {
  return path_exists(folder / "04_src" / "server.py");
}

fs::path find_python(const AppHandle& app, const fs::path& server_dir) {
  return find_python(discovery_origin(app), server_dir);
}

fs::path find_python(const DiscoveryOrigin& origin, const fs::path& server_dir) {
  std::vector<fs::path> candidates;
  if (origin.local_data_dir) {
    const fs::path runtime = *origin.local_data_dir / "python";
    candidates.push_back(runtime / "python");
    candidates.push_back(runtime / "Scripts" / "python");
  }
  if (auto resources = find_resources_dir(origin)) {
    const fs::path runtime = *resources / "python";
    candidates.push_back(runtime / "python");
    candidates.push_back(runtime / "Scripts" / "python");
    candidates.push_back(runtime / "bin" / "python3.11");
    candidates.push_back(runtime / "bin" / "python3");
    candidates.push_back(runtime / "bin" / "python");
  }
  // An empty server folder leaves these relative to the working folder.
  candidates.push_back(server_dir / ".venv" / "Scripts" / "python");
  candidates.push_back(server_dir / ".venv" / "bin" / "python");
  if (auto found = first_passing(candidates, path_exists)) return *found;
  if (auto named = python_from_environment()) return *named;
  // Debian and its kind have no bare "python": the system's interpreter is python3, and one
  // that the program search finds is as present as one in the folders above.
  if (auto searched = find_program_on_path(kBarePython.native())) return *searched;
  return kBarePython;
}

bool is_python_on_disk(const fs::path& python) {
  return python != kBarePython && path_exists(python);
}

fs::path find_ffmpeg() {
  return find_ffmpeg(DiscoveryOrigin{executable_path(), std::nullopt});
}

fs::path find_ffmpeg(const DiscoveryOrigin& origin) {
  std::vector<fs::path> candidates;
  if (auto resources = find_resources_dir(origin)) {
    candidates.push_back(*resources / "ffmpeg");
    candidates.push_back(*resources / "bin" / "ffmpeg");
    candidates.push_back(*resources / kServerFolder / "bin" / "ffmpeg");
    candidates.push_back(*resources / "ffmpeg" / "bin" / "ffmpeg");
  }
  if (origin.program_path) {
    for (const auto& step : program_ancestors(*origin.program_path)) {
      candidates.push_back(step / "ffmpeg");
      candidates.push_back(step / "bin" / "ffmpeg");
      candidates.push_back(step / kServerFolder / "bin" / "ffmpeg");
    }
  }
  if (auto found = first_passing(candidates, exists_as_non_folder)) return *found;
  return "ffmpeg";
}

}  // namespace sorelvian
