#pragma once

// Whether what the speech server needs is on disk: the Python runtime, the base voice model,
// the text-normalisation model and each further voice. The models are looked for in a folder
// `01_Model` under each of the model roots in turn; a test passes at the first root where it
// passes. Every call looks at the disk afresh and nothing here fails.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "speech/server/discovery.h"

namespace sorelvian {

// The local data folder (empty when unknown), the server folder (empty when none), the
// resources folder (left out when none), then the program path and its seven nearest
// ancestors (left out when unknown). An empty path stands for the working folder.
std::vector<std::filesystem::path> model_roots(const DiscoveryOrigin& origin);

// The per-root tests.
bool text_norm_model_installed(const std::filesystem::path& root);
bool base_model_installed(const std::filesystem::path& root);
// The voice's entry under the base model's `Refer_audio`, or else under `RVC`, joined exactly
// as given: an empty id names the folder itself.
bool voice_installed(const std::string& voice_id, const std::filesystem::path& root);

// True as soon as the test passes for one root.
bool installed_under_any(const std::vector<std::filesystem::path>& roots,
                         const std::function<bool(const std::filesystem::path&)>& test);

// Whether find_python finds an interpreter on disk for the server folder that discovery finds.
bool python_runtime_ready(const DiscoveryOrigin& origin);

struct DependencyStatus {
  bool python_ready = false;
  bool base_model_ready = false;
  bool text_nor_model_ready = false;
  std::string app_data_path;
  std::string download_url_python;
  std::string download_url_model;
  std::string download_url_text_nor;
  std::string download_url_voices;  // the voice id and ".zip" follow it
};

nlohmann::ordered_json to_json(const DependencyStatus& status);

DependencyStatus check_local_dependencies(const AppHandle& app);
DependencyStatus check_local_dependencies(const DiscoveryOrigin& origin);

// The base model test for the type "default" (exactly), the voice test with the id otherwise.
bool check_voice_model_installed(const AppHandle& app, const std::string& voice_id,
                                 const std::string& voice_type);
bool check_voice_model_installed(const DiscoveryOrigin& origin, const std::string& voice_id,
                                 const std::string& voice_type);

}  // namespace sorelvian
