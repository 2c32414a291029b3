#pragma once

// Opening a web link in the user's browser and showing a file in the file manager. Both run
// on the main thread and return as soon as the other program has been handed the request.

#include <string>

#include "support/result.h"

namespace sorelvian {

// Hands an http:, https: or mailto: link, unchanged, to the desktop's default handler. Any
// other scheme is refused: a link the page passes on must not open local files or programs.
Result<void> open_url(const std::string& url);

// Shows the file (or folder) selected in the file manager; "File không tồn tại" when the
// path cannot be queried. The file manager is asked after the return, so the window never
// waits for the session bus.
Result<void> show_in_folder(const std::string& path);

}  // namespace sorelvian
