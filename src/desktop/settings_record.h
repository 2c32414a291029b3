#pragma once

// The settings record and the exact bytes of its file. Kept apart from the commands that read
// and write the file, so that the record's readers and writers need nothing of the runtime.

#include <string>

#include <nlohmann/json.hpp>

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
nlohmann::ordered_json settings_to_json(const AppSettings& settings);

}  // namespace sorelvian
