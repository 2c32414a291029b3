#pragma once

// Which processes listen on a local TCP port, read from /proc: the listening sockets of
// /proc/net/tcp and /proc/net/tcp6, matched to the processes whose open files hold them.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace sorelvian {

// One entry per listening socket and process that holds it, IPv4 sockets first, in the
// kernel's order; a process that listens on both address families appears twice. Processes
// whose open files cannot be read (another user's) are not seen.
std::vector<pid_t> listening_pids(std::uint16_t port);

// Whether any socket, of whatever process or user, listens on the port.
bool port_has_listener(std::uint16_t port);

// Whether the process belongs to this user and runs the script: one of its arguments after
// the program names the script file, read from the process's own working folder.
bool own_process_runs_script(pid_t pid, const std::filesystem::path& script);

}  // namespace sorelvian
