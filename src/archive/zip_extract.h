#pragma once

// The unpacker shared by the dependency downloads and the voice import: every entry of a zip
// archive, in the order of its central directory, lands under the destination folder and
// never outside it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace sorelvian {

// How far the unpacking is: the entry's name as the archive stores it (folders with their
// trailing "/") and the share of entries done.
struct ExtractProgress {
  std::string current_file;
  std::uint32_t percent = 0;
};

// {"current_file": ..., "percent": ..., "phase": "extracting"}
nlohmann::ordered_json extract_progress_json(const ExtractProgress& progress);

using ExtractProgressSink = std::function<void(const ExtractProgress&)>;

// The entries an unpacking wrote, and those it left out.
struct ExtractSummary {
  std::size_t unpacked = 0;
  std::size_t skipped = 0;
};

// Bounds on one unpacking.
struct ExtractLimits {
  // The most that all entries of an archive may state together.
  std::uint64_t max_total_bytes = std::uint64_t(32) << 30;
  // The threads that decompress file entries; 0: one per core, at most eight.
  unsigned threads = 0;
};

// Unpacks the archive under the destination, creating it and any missing folders. Reports
// progress at every tenth entry index and at the last, in index order. Entries whose names
// hold a NUL, are absolute or climb above the destination are skipped without a report; a
// symbolic-link entry is made only when its target stays inside the destination, and no
// symbolic link below the destination is ever followed while writing. Unix permission bits
// are kept (without the set-id and sticky bits) and masked by the process's umask, as they are
// given to each file and folder when it is created; a folder that exists keeps its own.
//
// All or nothing: the entries land in a hidden staging folder inside the destination and move
// into place only when every one of them was written and verified; the first failure (in the
// order of the central directory) ends the unpacking and leaves the destination as it was.
// Before anything is written, the sizes that the entries state must fit in the destination's
// free space and in the limits; each entry is held to the size it states. File entries are
// decompressed on several threads; the result is that of unpacking them one by one. Blocks.
//
// With a folder of the archive given by its names (such as {"01_Model", "RVC", "voice"}), only
// the entries inside it are unpacked, and the folder entries on the way to it; every other
// entry is skipped without a report, and links must stay inside that folder.
Result<ExtractSummary> extract_zip(const std::filesystem::path& archive,
                                   const std::filesystem::path& destination,
                                   const ExtractProgressSink& on_progress,
                                   const std::vector<std::string>& only_folder = {},
                                   const ExtractLimits& limits = {});

}  // namespace sorelvian
