#pragma once

// The user's folders the page asks for. Neither command fails: a folder that cannot be found
// falls back to the next one, and a folder that cannot be created is returned all the same.

#include <string>

namespace sorelvian {

// "Sorelvian" in the user's Documents folder (else the home folder, else the working folder),
// created with its parents when it does not exist yet.
std::string get_sorelvian_documents_dir();

// The user's Downloads folder (else the home folder, else "."); nothing is created.
std::string get_downloads_dir();

}  // namespace sorelvian
