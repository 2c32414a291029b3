#pragma once

// The strict reader of the settings record. It accepts a JSON object holding each of
// "autoPlay" (bool), "saveHistory" (bool) and "outputDir" (text) exactly once, skipping any
// other key, or an array of exactly those three values in that order; it refuses everything
// else with the program's reader texts ("missing field `outputDir`", "duplicate field ...",
// "invalid type: ..., expected ...", "invalid length 2, expected ...").

#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/settings_record.h"
#include "support/result.h"

namespace sorelvian {

// The text of the settings file. Only blanks, tabs and line breaks may follow the value, and
// every failure ends in " at line L column C" (lines from 1; the column counts the bytes of
// its line up to and including the one where reading stopped).
Result<AppSettings> read_settings_text(std::string_view text);

// A value the page sent, already parsed; failures carry no position.
Result<AppSettings> read_settings_value(const nlohmann::json& value);

}  // namespace sorelvian
