/*
 * Probes fixed paths on disk to tell whether the speech server's runtime and models are present.
 * model_roots lists candidate folders from a DiscoveryOrigin, the per-root tests look under a
 * root's 01_Model folder, and installed_under_any tries the roots in order until one passes.
 * check_local_dependencies bundles the flags with the local data path and the linked-in download
 * locations for to_json. The AppHandle overloads only derive the origin and delegate.
 */
#include "speech/setup/model_checks.h"

#include <system_error>

#include "platform/unicode_text.h"
#include "speech/setup/download_locations.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;

bool path_exists(const fs::path& path) {
  // The error_code overload does not throw, so a path whose status cannot be read (for lack of
  // permission, say) counts as absent.
  std::error_code error;
  return fs::exists(path, error);
}

// A model folder counts once its configuration and its weights are both there; without the
// configuration the weights are not looked at.
bool model_folder_complete(const fs::path& folder, const char* weights) {
  return path_exists(folder / "config.json") && path_exists(folder / weights);
}

}  // namespace

std::vector<fs::path> model_roots(const DiscoveryOrigin& origin) {
  std::vector<fs::path> roots;
  // Pushed even when unknown, so the list always has at least two entries. Being first, the local
  // data folder, where downloads and imports are unpacked, is checked before any other root.
  roots.push_back(origin.local_data_dir.value_or(fs::path()));
  roots.push_back(find_server_dir(origin).value_or(fs::path()));
  if (auto resources = find_resources_dir(origin)) roots.push_back(*resources);
  if (origin.program_path) {
    for (auto& step : program_ancestors(*origin.program_path)) roots.push_back(std::move(step));
  }
  return roots;
}

bool text_norm_model_installed(const fs::path& root) {
  return model_folder_complete(root / "01_Model" / "text_nor_model",
                               "model.safetensors-00001-of-00001.safetensors");
}

bool base_model_installed(const fs::path& root) {
  return model_folder_complete(root / "01_Model" / "Sorelvian_Voice_Model", "model.safetensors");
}

bool voice_installed(const std::string& voice_id, const fs::path& root) {
  const fs::path models = root / "01_Model";
  // Only the entry's existence is checked, not what it holds, so an empty folder named after the
  // voice counts as installed.
  return path_exists(models / "Sorelvian_Voice_Model" / "Refer_audio" / voice_id) ||
         path_exists(models / "RVC" / voice_id);
}

bool installed_under_any(const std::vector<fs::path>& roots,
                         const std::function<bool(const fs::path&)>& test) {
  for (const auto& root : roots)
    if (test(root)) return true;
  return false;
}

bool python_runtime_ready(const DiscoveryOrigin& origin) {
  fs::path server_dir = find_server_dir(origin).value_or(fs::path());
  return is_python_on_disk(find_python(origin, server_dir));
}

nlohmann::ordered_json to_json(const DependencyStatus& status) {
  // ordered_json keeps the keys in the order written here.
  return {{"python_ready", status.python_ready},
          {"base_model_ready", status.base_model_ready},
          {"text_nor_model_ready", status.text_nor_model_ready},
          {"app_data_path", status.app_data_path},
          {"download_url_python", status.download_url_python},
          {"download_url_model", status.download_url_model},
          {"download_url_text_nor", status.download_url_text_nor},
          {"download_url_voices", status.download_url_voices}};
}

DependencyStatus check_local_dependencies(const AppHandle& app) {
  return check_local_dependencies(discovery_origin(app));
}

DependencyStatus check_local_dependencies(const DiscoveryOrigin& origin) {
  // Computed once and shared by both model tests; the Python check below finds its server folder
  // separately.
  auto roots = model_roots(origin);
  DependencyStatus status;
  status.python_ready = python_runtime_ready(origin);
  status.base_model_ready = installed_under_any(roots, base_model_installed);
  status.text_nor_model_ready = installed_under_any(roots, text_norm_model_installed);
  // An unknown local data folder is reported as an empty string.
  status.app_data_path = origin.local_data_dir ? path_to_text(*origin.local_data_dir) : "";
  const auto& locations = download_locations();
  status.download_url_python = locations.python;
  status.download_url_model = locations.model;
  status.download_url_text_nor = locations.text_nor;
  status.download_url_voices = locations.voices;
  return status;
}

bool check_voice_model_installed(const AppHandle& app, const std::string& voice_id,
                                 const std::string& voice_type) {
  return check_voice_model_installed(discovery_origin(app), voice_id, voice_type);
}

bool check_voice_model_installed(const DiscoveryOrigin& origin, const std::string& voice_id,
                                 const std::string& voice_type) {
  auto roots = model_roots(origin);
  // For the default voice the id is ignored and only the base model is looked for.
  if (voice_type == "default") return installed_under_any(roots, base_model_installed);
  return installed_under_any(roots,
                             [&](const fs::path& root) { return voice_installed(voice_id, root); });
}

}  // namespace sorelvian
