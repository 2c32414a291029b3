#pragma once

// The library's rows as the page reads them.

#include <string>
#include <vector>

#include "speech/jobs/audio_library.h"

namespace sorelvian {

// The entries written as JSON text: an array of objects, compact, with camel-case keys in the
// record's order and null for what is absent; every character beyond ASCII escaped, so that
// the page's engine takes the text in without decoding it.
std::string audio_entries_json(const std::vector<AudioEntry>& entries);

}  // namespace sorelvian
