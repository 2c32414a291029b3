/*
 * Pins the exact text of audio_entries_json, which turns a list of AudioEntry rows into the JSON
 * array the page reads. Keys are camelCase in a fixed order, and absent optional fields become
 * null. Control characters and every non-ASCII character are escaped, and 64-bit and 32-bit fields
 * keep their full range. A 2000-row list, which the serializer writes in parts, parses back as one
 * array in the same order.
 */
#include "speech/jobs/audio_entries_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sorelvian {
namespace {

TEST(AudioEntriesJson, WritesCamelCaseKeysInOrderAndNullForWhatIsAbsent) {
  // Shaped like a planned job entry: empty size and duration, and no process or status log, which
  // must come out as null.
  const AudioEntry job{.id = "/o/j",
                       .name = "Bài",
                       .text = "t",
                       .speaker = "s",
                       .format = "PLANNING",
                       .size = 0,
                       .duration = 0,
                       .created_at = 1700000000123,
                       .file_path = "/o/j",
                       .status = "planning",
                       .process = std::nullopt,
                       .status_log = std::nullopt};
  // Whatever a file's text holds stays one JSON string, and the numbers keep their range.
  const AudioEntry file{.id = "/o/j/\"a\\b\".wav",
                        .name = "\"a\\b\".wav",
                        .text = "dòng 1\ndòng 2\t\r\b\f\x01\x1f\x7f",
                        .speaker = "giọng",
                        .format = "wav",
                        .size = 18446744073709551615u,
                        .duration = 4294967295u,
                        .created_at = 0,
                        .file_path = "/o/j/\"a\\b\".wav",
                        .status = "generating",
                        .process = -7,
                        .status_log = "Hoàn thành"};
  // An empty list gives an empty array, not null or an empty string.
  EXPECT_EQ(audio_entries_json({}), "[]");
  // Beyond ASCII every character is escaped: the page's engine takes such text in as it is.
  EXPECT_EQ(
      audio_entries_json({job, file}),
      R"([{"id":"/o/j","name":"B\u00e0i","text":"t","speaker":"s","format":"PLANNING","size":0,)"
      R"("duration":0,"createdAt":1700000000123,"filePath":"/o/j","status":"planning",)"
      R"("process":null,"statusLog":null},)"
      R"({"id":"/o/j/\"a\\b\".wav","name":"\"a\\b\".wav",)"
      R"("text":"d\u00f2ng 1\nd\u00f2ng 2\t\r\b\f\u0001\u001f)"
      "\x7f"
      R"(","speaker":"gi\u1ecdng","format":"wav","size":18446744073709551615,)"
      R"("duration":4294967295,"createdAt":0,"filePath":"/o/j/\"a\\b\".wav",)"
      R"("status":"generating","process":-7,"statusLog":"Ho\u00e0n th\u00e0nh"}])");
}

// A long list is written in parts: one array, its rows in their order.
TEST(AudioEntriesJson, WritesALongListInItsOrder) {
  // 2000 rows make the serializer write in several parts, and the index in each id lets any
  // reordering or dropped row show.
  std::vector<AudioEntry> entries(2000);
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].id = "/o/" + std::to_string(i);
  // The output is parsed back rather than compared as text, which checks that the parts join into
  // valid JSON.
  auto rows = nlohmann::json::parse(audio_entries_json(entries));
  ASSERT_EQ(rows.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) ASSERT_EQ(rows[i]["id"], entries[i].id);
}

}  // namespace
}  // namespace sorelvian
