#pragma once

// The speech server's log, quelto_server.log: where an installation keeps it, and its last
// lines, which tell why a server that keeps dying died.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "speech/server/discovery.h"

namespace sorelvian {

// The local data folder, else the server folder's parent, else the working folder.
std::filesystem::path server_log_folder(const DiscoveryOrigin& origin,
                                        const std::filesystem::path& server_dir);

// The last `count` lines of a log's text, joined by line breaks, without the break after the
// last one, without carriage returns at line ends and with invalid UTF-8 replaced. A first line
// that the text holds only in part (the text is the end of a longer log) is left out.
std::string last_lines(std::string_view text, std::size_t count, bool text_is_whole);

// The last lines of the log of the installation, from its last 16 KiB; empty when there is no
// server folder or no log to read.
std::string server_log_tail(const DiscoveryOrigin& origin, std::size_t count);

}  // namespace sorelvian
