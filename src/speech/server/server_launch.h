#pragma once

// The two steps of every server start: ending whatever still listens on the server port (a
// server left from an earlier run), then starting a new server as a child process with its
// environment and its log file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "platform/process.h"
#include "speech/server/discovery.h"
#include "support/result.h"
#include "support/runtime.h"

namespace sorelvian {

// The process numbers of the `netstat -ano` lines (the Windows form of the listening-socket
// list) that hold ":PORT" and "LISTENING", in output order, one per line: the line's last
// token read as an unsigned decimal number; lines whose token does not read, or reads below 5
// (the system's own processes), are left out.
std::vector<std::uint32_t> netstat_listening_pids(std::string_view output, std::uint16_t port);

// The server script of that installation (server folder, then 04_src/server.py), when the
// server folder is found.
std::optional<std::filesystem::path> server_script(const DiscoveryOrigin& origin);

// Ends every process listening on the server port that is a server of ours, left from an
// earlier run: one of this user's, running the script. One kill and one console line per
// listed socket (process numbers below 5 are left alone), then a pause of 600 ms in every
// case. Anything else listening on the port is left alone, and the sweep then fails with a
// text naming the port: a server started now could not listen, and the token must never go
// to a stranger that answers in its place.
Task<Result<void>> kill_stale_server(std::optional<std::filesystem::path> own_script);

// How a start opens the server's log: the program's start empties it, a restart adds to it.
enum class LogStart { Emptied, Appended };

// Starts the server script with the interpreter that discovery finds, its output and errors in
// `quelto_server.log`, the token only in its environment. Waits for nothing.
Result<ChildProcess> spawn_server(const AppHandle& app, const std::string& token);
Result<ChildProcess> spawn_server(const DiscoveryOrigin& origin, const std::string& token,
                                  LogStart log_start = LogStart::Emptied);

}  // namespace sorelvian
