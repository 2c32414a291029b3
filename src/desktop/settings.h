#pragma once

// The user's settings file, settings.json in the application's roaming folder: the record,
// the exact file layout, and the two commands that read and write it whole. The page owns the
// defaults; nothing here fills in a missing value.

#include <string>

#include <nlohmann/json.hpp>

#include "lib/app_handle.h"
#include "support/result.h"

namespace sorelvian {

struct AppSettings {
  bool auto_play = false;     // "autoPlay"
  bool save_history = false;  // "saveHistory"
  std::string output_dir;     // "outputDir"

  bool operator==(const AppSettings&) const = default;
};

// The file's bytes: five lines (the braces and one line per key, in the record's order), keys
// indented by two spaces, texts escaped only where JSON must, no line break after the brace.
std::string settings_file_text(const AppSettings& settings);

// The record as load_settings answers it.
nlohmann::json settings_to_json(const AppSettings& settings);

// Reads settings.json anew. Fails with the system's text when the file cannot be read as
// UTF-8, or with the reader's text and its line and column when it breaks the reading rules.
Result<AppSettings> load_settings(const AppHandle& app);

// Replaces settings.json, creating the roaming folder first. The new file is written beside
// the old one and renamed over it, so a failed write never leaves a cut-short file.
Result<void> save_settings(const AppHandle& app, const AppSettings& settings);

}  // namespace sorelvian
