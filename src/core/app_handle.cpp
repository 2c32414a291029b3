/*
 * Builds the application's data folders by joining the context's identifier onto the roaming or
 * local data folder, with no path when that base is unknown.
 */
#include "core/app_handle.h"

#include "platform/known_folders.h"

namespace sorelvian {

std::optional<std::filesystem::path> AppHandle::app_data_dir() const {
  auto base = roaming_data_dir();
  if (!base) return std::nullopt;
  return *base / context_->identifier;
}

std::optional<std::filesystem::path> AppHandle::app_local_data_dir() const {
  auto base = local_data_dir();
  if (!base) return std::nullopt;
  return *base / context_->identifier;
}

}  // namespace sorelvian
