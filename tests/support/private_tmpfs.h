#pragma once

// A small file system of a test's own, without root: a child process enters a user and mount
// namespace of its own, mounts a tmpfs there and runs the test's body in it. Nothing of the
// mount is seen outside the child, and it ends with it.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "support/result.h"

namespace sorelvian::testing {

// Runs body in a forked child with a tmpfs of size bytes mounted on mount_point (an existing
// folder), and returns the text body returned. Fails when the system does not let the child
// have namespaces of its own (the test should then skip), or when the child died.
Result<std::string> run_on_private_tmpfs(const std::filesystem::path& mount_point, std::size_t size,
                                         const std::function<std::string()>& body);

}  // namespace sorelvian::testing
