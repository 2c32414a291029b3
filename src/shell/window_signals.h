#pragma once

// The signals of a shell window and its web view: the window's size, state and focus kept
// current, its close requests taken to the shell's close path, the page's bridge messages
// handed to the shell, and the view kept on the page's origin.

#include <webkit2/webkit2.h>

#include "shell/shell_window.h"

namespace sorelvian {

// Connects the window's and its view's signals; `window` must outlive both.
void connect_window_signals(ShellWindow& window);

// Hands the bridge's messages on `content` to the window's host.
void connect_bridge_messages(WebKitUserContentManager* content, ShellWindow& window);

}  // namespace sorelvian
