#pragma once

// The user's settings file, settings.json in the application's roaming folder: the two
// commands that read and write it whole. The page owns the defaults; nothing here fills in a
// missing value.

#include "core/app_handle.h"
#include "desktop/settings_record.h"
#include "support/result.h"

namespace sorelvian {

// Reads settings.json anew. Fails with the system's text when the file cannot be read, or
// with a text naming the file when it is no regular file (a FIFO would block the read, a
// device never end it). A file that is damaged (not UTF-8, breaking the reading rules, larger
// than any settings record, or a folder) is moved to settings.json.damaged, over an older
// one, before the page writes its defaults: the failure then says that the settings were
// reset and where the old file is, with the reason (the reader's text with its line and
// column, or the size).
Result<AppSettings> load_settings(const AppHandle& app);

// Replaces settings.json, creating the roaming folder first. The new file is written beside
// the old one and renamed over it, so a failed write never leaves a cut-short file; what
// earlier writes cut short left there goes at this one.
Result<void> save_settings(const AppHandle& app, const AppSettings& settings);

}  // namespace sorelvian
