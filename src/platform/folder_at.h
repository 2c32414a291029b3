#pragma once

// Folder work relative to an open folder, never following a symbolic link. A path checked by
// name and then used by name can meet a link that took the place of one of its folders in
// between; a walk from an open folder one name at a time uses exactly what it opened.

#include <string>
#include <vector>

#include "support/result.h"
#include "support/unique_fd.h"

namespace sorelvian {

// Opens the folder name below parent (AT_FDCWD for a path) without following a link in its
// place. Fails with the system's text: a link gives "Too many levels of symbolic links", a
// file "Not a directory", nothing "No such file or directory".
Result<UniqueFd> open_folder_at(int parent, const std::string& name);

// The names in an open folder, "." and ".." left out, in listing order.
Result<std::vector<std::string>> folder_names(int folder);

// Removes name below parent with all it holds; a link is removed as a link, never followed.
// Nothing there is no failure.
Result<void> remove_tree_at(int parent, const std::string& name);

}  // namespace sorelvian
