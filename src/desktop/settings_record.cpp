/*
 * Writes the record in two forms: the exact text saved to settings.json, and an ordered JSON
 * object whose keys keep the record's order.
 */
#include "desktop/settings_record.h"

#include "support/json_text.h"

namespace sorelvian {

std::string settings_file_text(const AppSettings& settings) {
  auto flag = [](bool value) { return value ? "true" : "false"; };
  return std::string("{\n") + "  \"autoPlay\": " + flag(settings.auto_play) + ",\n" +
         "  \"saveHistory\": " + flag(settings.save_history) + ",\n" +
         "  \"outputDir\": " + json_string_literal(settings.output_dir) + "\n}";
}

nlohmann::ordered_json settings_to_json(const AppSettings& settings) {
  return {{"autoPlay", settings.auto_play},
          {"saveHistory", settings.save_history},
          {"outputDir", settings.output_dir}};
}

}  // namespace sorelvian
