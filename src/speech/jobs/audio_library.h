#pragma once

// The audio library: what the page shows of the user's output folder. scan_audio_files lists
// every finished audio file in the job folders and every job that has not produced one yet,
// newest first; delete_audio_file removes one audio file or one whole job folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace sorelvian {

// The format of an entry that stands for an unfinished job folder, not a playable file.
inline constexpr std::string_view kJobEntryFormat = "PLANNING";

struct AudioEntry {
  std::string id;  // the file's (or job folder's) full path
  std::string name;
  std::string text;
  std::string speaker;
  std::string format;
  std::uint64_t size = 0;
  std::uint32_t duration = 0;    // seconds, estimated from the text
  std::uint64_t created_at = 0;  // milliseconds since 1970
  std::string file_path;         // same as id
  std::optional<std::string> status;
  std::optional<std::int32_t> process;
  std::optional<std::string> status_log;
};

// The lower-cased audio extension ("wav", "mp3", "m4a", "ogg" or "flac") of a file the library
// lists, or none for a name it passes over: no such extension, a name beginning with
// "output_" (the speech server's working files) or holding ".tmp" or ".temp".
std::optional<std::string> library_audio_format(std::string_view file_name);

// Ends the job in a job folder (itself no link) that the scan found "generating", or could not
// list, before its entries are made; true when it rewrote the folder, which is then read again.
// Called on the scan's threads, several at once.
using GeneratingJobCheck = std::function<bool(const std::filesystem::path& folder)>;

// The entries of output_dir, newest first. An output folder that does not exist, or is no
// folder, gives none; one that cannot be listed fails. Whatever else cannot be read is
// passed over.
Result<std::vector<AudioEntry>> scan_audio_files(const std::filesystem::path& output_dir,
                                                 const GeneratingJobCheck& settle = {});

// What delete_audio_file may remove under output_dir (the settings' output folder): an audio
// file, as the library lists them, in a folder directly inside it, or such a job folder. The
// path must lie there both as written and with its links resolved; real is the resolved one,
// library the resolved output folder.
struct LibraryItem {
  std::filesystem::path real;
  std::filesystem::path library;
  bool is_file = false;
};

// Only looks: the item at file_path; none when nothing, or neither a file nor a folder, is
// there; the refusal text when what is there is no item of the library.
Result<std::optional<LibraryItem>> library_item_at(const std::filesystem::path& file_path,
                                                   const std::filesystem::path& output_dir);

// Deletes the library item at file_path: an audio file, then its folder when nothing but job
// bookkeeping files remain there; or a whole job folder, which holds a config.json or a
// metadata.json and nothing but the job's files, its audio and the speech server's working
// files (any other name in it, a link included, means a refusal). Anything that is no item of the
// library is refused and left alone. A path where nothing is does nothing. What is removed is
// reached from the library's folder without following links, so a folder that a link replaces
// while the deletion runs makes it fail rather than remove anything outside.
Result<void> delete_audio_file(const std::filesystem::path& file_path,
                               const std::filesystem::path& output_dir);

}  // namespace sorelvian
