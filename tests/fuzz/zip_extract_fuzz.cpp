// Mutated archives for the unpacker. Whatever the bytes, it must not crash, must write nothing
// beside its destination, must leave no link that resolves outside it, and every progress
// report must serialise as JSON (entry names are text for the page).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "archive/zip_extract.h"

namespace {

namespace fs = std::filesystem;

// root/input.zip is the archive, root/work holds only the destination root/work/dest. Each
// input gets a fresh root, removed afterwards (libFuzzer ends without running exit handlers).
struct Sandbox {
  fs::path root;
  fs::path archive;
  fs::path work;
  fs::path destination;
};

Sandbox make_sandbox() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zip-extract-fuzz-XXXXXX";
  if (!::mkdtemp(pattern.data())) std::abort();
  fs::path root = pattern;
  fs::create_directories(root / "work");
  return Sandbox{root, root / "input.zip", root / "work", root / "work" / "dest"};
}

bool lies_under(const fs::path& path, const fs::path& folder) {
  auto [end, at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

void check_nothing_escaped(const Sandbox& box) {
  for (const auto& item : fs::directory_iterator(box.root))
    if (item.path() != box.archive && item.path() != box.work) std::abort();
  for (const auto& item : fs::directory_iterator(box.work))
    if (item.path() != box.destination) std::abort();
  if (!fs::exists(box.destination)) return;
  const fs::path real_destination = fs::canonical(box.destination);
  // Links are not followed while walking; each is resolved on its own.
  for (const auto& item : fs::recursive_directory_iterator(box.destination)) {
    if (!item.is_symlink()) continue;
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(item.path(), error);
    // A loop of links resolves nowhere, and so leads nowhere outside either.
    if (!error && !lies_under(resolved, real_destination)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Sandbox box = make_sandbox();
  {
    std::ofstream archive(box.archive, std::ios::binary | std::ios::trunc);
    archive.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  auto result = sorelvian::extract_zip(box.archive, box.destination,
                                       [](const sorelvian::ExtractProgress& progress) {
                                         // Throws on a name that is not valid UTF-8, which
                                         // libFuzzer reports as a crash.
                                         (void)sorelvian::extract_progress_json(progress).dump();
                                       });
  (void)result;
  check_nothing_escaped(box);
  fs::remove_all(box.root);
  return 0;
}
