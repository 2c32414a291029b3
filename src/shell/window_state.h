#pragma once

// The window-state plug-in's file: each window's size, position, maximised, visible,
// decorated and fullscreen state, saved when the program ends and given back to the window
// when it is created at the next start.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "support/result.h"

namespace sorelvian {

// The file's name in the application's folder.
inline constexpr const char* kWindowStateFile = ".window-state.json";

struct SavedWindowState {
  // Logical pixels; the size is the window's size when neither maximised nor fullscreen.
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = false;
  bool fullscreen = false;
  bool operator==(const SavedWindowState&) const = default;
};

// By window label.
using WindowStates = std::map<std::string, SavedWindowState>;

// What the file holds; a missing or unreadable file holds nothing, and an entry that cannot be
// read is skipped, so a damaged file never keeps the window from opening.
WindowStates read_window_states(const std::filesystem::path& file);

// Replaces the file, creating its folder; a failed write leaves nothing beside it.
Result<void> write_window_states(const std::filesystem::path& file, const WindowStates& states);

}  // namespace sorelvian
