#pragma once

// Replacing a file the program keeps (the settings file, the files of a job folder) whole:
// the new content goes into a temporary file beside it, which is then renamed over it, so a
// reader (or a crash) never meets a half-written file. The temporary names are
// "." + the file's name + "." + random hex + ".tmp": hidden, never an audio name.

#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace sorelvian {

// Whether a write returns only once its content and its new name are on the disk. Without it
// a crash soon after may lose the write (the file then holds its old content or none), which
// is fine for a state that the next write replaces anyway.
enum class FileSync { on_disk, by_the_system };

// Replaces path's content with bytes. First removes the temporary files that earlier writes
// of the same file left behind when they were cut short (a killed program, a crash), while
// the temporary file of a write still under way, here or in another process, is left alone:
// every writer holds a lock on its temporary file until it has been renamed. The failure text
// is the file system's description of the error; a failed write leaves no temporary file.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes,
                          FileSync sync = FileSync::on_disk);

// Whether name is one of the temporary files of a write of file_name.
bool is_temporary_file_of(std::string_view file_name, std::string_view name);

}  // namespace sorelvian
