#pragma once

// The two steps of every server start: ending whatever still listens on the server port (a
// server left from an earlier run), then starting a new server as a child process with its
// environment and a fresh log file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "platform/process.h"
#include "speech/discovery.h"
#include "support/result.h"
#include "support/runtime.h"

namespace sorelvian {

// The process numbers of the `netstat -ano` lines (the Windows form of the listening-socket
// list) that hold ":PORT" and "LISTENING", in output order, one per line: the line's last
// token read as an unsigned decimal number; lines whose token does not read, or reads below 5
// (the system's own processes), are left out.
std::vector<std::uint32_t> netstat_listening_pids(std::string_view output, std::uint16_t port);

// Ends every process listening on the server port, one kill and one console line per listed
// socket (process numbers below 5 are left alone), then pauses 600 ms in every case. Never
// fails.
Task<void> kill_stale_server();

// Starts the server script with the interpreter that discovery finds, its output and errors in
// `quelto_server.log` (emptied first), the token only in its environment. Waits for nothing.
Result<ChildProcess> spawn_server(const AppHandle& app, const std::string& token);
Result<ChildProcess> spawn_server(const DiscoveryOrigin& origin, const std::string& token);

}  // namespace sorelvian
