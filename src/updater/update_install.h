#pragma once

// The updater's install: the artefact, a zip archive of the whole install folder (the program
// and its resources folder), is unpacked into a new folder beside the install and swapped in
// with one atomic rename, so that an install stopped at any point leaves a working version in
// the install folder: the old one until the swap, the new one after it.

#include <filesystem>
#include <functional>
#include <string>

#include "support/result.h"

namespace sorelvian {

struct InstallTarget {
  // The folder that holds the program; absolute.
  std::filesystem::path folder;
  // The program's file name in it, which the archive must hold too.
  std::string program;
};

// Installs the archive into the target, which must hold nothing but the program file and the
// resources folder. Leftovers of installs stopped before their swap are removed first. before_swap,
// when given, runs between the unpacking and the swap (tests stop the process there). Fails, with
// the install folder as it was, when the archive cannot be unpacked, holds no program file, or the
// swap cannot be made, and when the target holds anything else.
Result<void> install_update(const std::filesystem::path& archive, const InstallTarget& target,
                            const std::function<void()>& before_swap = {});

}  // namespace sorelvian
