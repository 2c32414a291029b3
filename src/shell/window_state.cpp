#include "shell/window_state.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "support/file_replace.h"
#include "support/json_reading.h"
#include "support/small_file.h"

namespace sorelvian {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxWindowStateBytes = 1024 * 1024;

SavedWindowState read_entry(const json& entry) {
  SavedWindowState state;
  state.x = entry.at("x").get<std::int32_t>();
  state.y = entry.at("y").get<std::int32_t>();
  state.width = entry.at("width").get<std::uint32_t>();
  state.height = entry.at("height").get<std::uint32_t>();
  state.maximized = entry.at("maximized").get<bool>();
  state.visible = entry.at("visible").get<bool>();
  state.decorated = entry.at("decorated").get<bool>();
  state.fullscreen = entry.at("fullscreen").get<bool>();
  if (state.width == 0 || state.height == 0) throw std::invalid_argument("empty window size");
  return state;
}

}  // namespace

WindowStates read_window_states(const std::filesystem::path& file) {
  WindowStates states;
  // A state file that cannot be read as a small regular file of JSON is no state at all: the
  // windows open as on a first run, whatever was put there.
  auto text = read_small_file(file, kMaxWindowStateBytes);
  if (!text) return states;
  auto root = read_json_text(*text);
  if (!root || !root->is_object()) return states;
  for (const auto& [label, entry] : root->items()) {
    try {
      states[label] = read_entry(entry);
    } catch (const std::exception&) {
      // Skipped: that window opens as on a first run.
    }
  }
  return states;
}

Result<void> write_window_states(const std::filesystem::path& file, const WindowStates& states) {
  json root = json::object();
  for (const auto& [label, state] : states)
    root[label] = {{"width", state.width},
                   {"height", state.height},
                   {"x", state.x},
                   {"y", state.y},
                   {"maximized", state.maximized},
                   {"visible", state.visible},
                   {"decorated", state.decorated},
                   {"fullscreen", state.fullscreen}};
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return fail("cannot create " + file.parent_path().string() + ": " + error.message());
  // Written beside and renamed over, so an interrupted save leaves the old state whole.
  if (auto replaced = replace_file(file, root.dump()); !replaced)
    return fail("cannot replace " + file.string() + ": " + replaced.error());
  return {};
}

}  // namespace sorelvian
