#pragma once

// Where the updater looks for its manifest and which key it trusts.
//
// Chosen when a program is linked, as the download locations are: the program users get links
// src/lib/configured_manifest_location.cpp, which passes the configuration's own values on and
// reads nothing at run time; only the end-to-end tests' variant of the program links
// tests/e2e/loopback_manifest_location.cpp, which takes a local manifest and a test key from its
// environment. So nothing a user's build ships can be pointed at another manifest or key.

#include "core/app_config.h"

namespace sorelvian {

UpdaterConfig manifest_location(const UpdaterConfig& configured);

}  // namespace sorelvian
