#pragma once

// Running an outside tool for what it prints: no terminal, an empty standard input, both
// outputs captured.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorelvian {

// Runs the program to its end and returns its standard output; nothing when it cannot be
// started or prints bytes that are not UTF-8. The exit status and the standard error are not
// looked at: a tool that fails but prints something returns what it printed. A bare name is
// looked up on PATH.
std::optional<std::string> run_hidden(const std::filesystem::path& program,
                                      const std::vector<std::string>& arguments);

}  // namespace sorelvian
