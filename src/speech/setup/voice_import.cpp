/*
 * Installs a voice from a user's zip archive. voice_of matches an entry name against the voice
 * layouts and yields the id with its folder; detect_voice_id_in_zip tries the entries in order.
 * import_voice_model checks the archive, detects the voice, then unpacks only that folder into the
 * local data folder on the blocking pool.
 */
#include "speech/setup/voice_import.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "archive/zip_extract.h"
#include "archive/zip_reader.h"
#include "speech/setup/download.h"

namespace sorelvian {
namespace {

// prefix must start the entry name, min_parts is the fewest parts the name may split into, and
// id_part indexes the id. Both layouts have min_parts equal to id_part + 2, so some part must
// follow the id.
struct VoiceLayout {
  std::string_view prefix;
  std::size_t min_parts;
  std::size_t id_part;
};

// Compared byte for byte: another letter case or "\" as separator does not fit.
constexpr VoiceLayout kVoiceLayouts[] = {
    {"01_Model/RVC/", 4, 2},
    {"01_Model/Sorelvian_Voice_Model/Refer_audio/", 5, 3},
};

// The voice an entry belongs to, if any. An id of "." or ".." would name a folder above the
// voice's own, so it does not count either.
std::optional<ArchiveVoice> voice_of(std::string_view name) {
  for (const auto& layout : kVoiceLayouts) {
    if (!name.starts_with(layout.prefix)) continue;
    auto parts = split_entry_name(name);
    if (parts.size() < layout.min_parts) continue;
    std::string_view id = parts[layout.id_part];
    if (id.empty() || id == "." || id == "..") continue;
    // The parts up to and including the id, such as {"01_Model", "RVC", id}; extract_zip is later
    // limited to this folder.
    std::vector<std::string> folder(parts.begin(), parts.begin() + layout.id_part + 1);
    return ArchiveVoice{std::string(id), std::move(folder)};
  }
  return std::nullopt;
}

std::string folder_name(const std::vector<std::string>& parts) {
  std::string name;
  for (const auto& part : parts) name += part + "/";
  return name;
}

void say(const std::string& line) {
  // Flushed at once so each line shows even when stdout is buffered.
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

Result<ArchiveVoice> detect_voice_id_in_zip(const std::filesystem::path& archive) {
  auto opened = ZipArchive::open(archive);
  if (!opened) return opened.failure();
  for (std::size_t i = 0; i < opened->size(); ++i) {
    auto entry = opened->open_entry(i);
    // One unreadable entry fails the whole detection, even if a later entry would match.
    if (!entry)
      return fail("Không thể đọc file zip ở index " + std::to_string(i) + ": " + entry.error());
    if (auto voice = voice_of(entry->info().name)) return *voice;
  }
  return fail(
      "Không tìm thấy cấu trúc giọng đọc hợp lệ trong file ZIP (thiếu thư mục RVC hoặc "
      "Refer_audio)");
}

Task<Result<std::string>> import_voice_model(std::string zip_path, AppHandle app) {
  const std::filesystem::path archive(zip_path);
  std::error_code error;
  if (!std::filesystem::is_regular_file(archive, error))
    co_return fail("File ZIP không tồn tại hoặc không phải là file hợp lệ.");

  // Detection comes before the local data folder is looked up, so an archive with no voice fails
  // before anything is unpacked.
  auto voice = detect_voice_id_in_zip(archive);
  if (!voice) co_return voice.failure();
  say("[import] Phát hiện voice_id trong ZIP: " + voice->id);

  auto folder = local_data_folder(app);
  if (!folder) co_return folder.failure();
  say("[import] Giải nén giọng đọc vào AppData...");

  // Given a value up front because the result is assigned inside the try.
  Result<ExtractSummary> unpacked = ExtractSummary{};
  try {
    unpacked = co_await run_blocking(app.runtime().blocking_pool(), [&] {
      return extract_zip(archive, *folder, extract_progress_to_page(app), voice->folder);
    });
  } catch (const std::exception& thrown) {
    co_return fail(std::string("Lỗi chạy thread giải nén: ") + thrown.what());
  }
  if (!unpacked) co_return unpacked.failure();
  say("[import] Đã giải nén " + std::to_string(unpacked->unpacked) + " mục; bỏ qua " +
      std::to_string(unpacked->skipped) + " mục nằm ngoài thư mục " + folder_name(voice->folder));
  co_return voice->id;
}

}  // namespace sorelvian
