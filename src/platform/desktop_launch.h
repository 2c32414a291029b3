#pragma once

// Handing things to the desktop: the default handler for a link, and the file manager. Both
// return as soon as the hand-over is done; neither waits for the program that takes it.

#include <filesystem>
#include <string>

#include "support/result.h"

namespace sorelvian {

// Starts the desktop's default handler for the URI, with no shell in between. Fails with the
// desktop's text when no handler can be found or started.
Result<void> launch_default_handler(const std::string& uri);

// Asks the file manager to show the item selected (org.freedesktop.FileManager1.ShowItems on
// the session bus). When no file manager serves that name, or there is no session bus, the
// item's folder is opened with the default handler instead. The path must be absolute. Fails
// only when the path has no URI; the bus is asked after the return, and a folder that cannot
// be opened then is reported on the console.
Result<void> show_item_in_file_manager(const std::filesystem::path& item);

}  // namespace sorelvian
