/*
 * Checks replace_file, which writes a file's whole new content and puts it in place by rename, and
 * is_temporary_file_of, which recognises the dot-prefixed .tmp names of those writes. A failure
 * returns the system's error text. A write also removes leftover temporary files of the same
 * target, unless another writer still holds a lock on one.
 */
#include "support/file_replace.h"

#include <fcntl.h>
#include <sys/file.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_home.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::read_file;
using testing::write_file;

// Sorting makes the result independent of directory iteration order.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFile, ReplacesTheWholeContent) {
  testing::TempHome home;
  write_file(home.root() / "f.json", "old and longer");
  ASSERT_TRUE(replace_file(home.root() / "f.json", "new").ok());
  // FileSync::by_the_system is a second sync mode; the content it leaves is the same.
  ASSERT_TRUE(replace_file(home.root() / "g.json", "fresh", FileSync::by_the_system).ok());
  EXPECT_EQ(read_file(home.root() / "f.json"), "new");
  EXPECT_EQ(read_file(home.root() / "g.json"), "fresh");
  // No dot-prefixed temporary file of either write is left beside the two targets.
  EXPECT_THAT(names_in(home.root()), ElementsAre("f.json", "g.json", "tmp"));
}

TEST(ReplaceFile, AFailedRenameLeavesNoTemporaryFileBehind) {
  testing::TempHome home;
  // A folder at the target path makes the final step fail with the system's is-a-directory text,
  // and the job folder then holds only that folder.
  fs::create_directories(home.root() / "job/config.json");  // a folder where the file should go
  auto written = replace_file(home.root() / "job/config.json", "{}");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Is a directory");
  EXPECT_THAT(names_in(home.root() / "job"), ElementsAre("config.json"));
}

TEST(ReplaceFile, AMissingFolderFailsWithTheSystemText) {
  testing::TempHome home;
  auto written = replace_file(home.root() / "gone/text_input.txt", "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "No such file or directory");
}

TEST(ReplaceFile, SweepsWhatCutShortWritesOfTheSameFileLeft) {
  testing::TempHome home;
  const fs::path folder = home.root() / "job";
  // Each leftover is 3 MiB. Only the two named .metadata.json.<non-empty>.tmp are removed, while
  // the other three fail the naming rule and stay.
  const std::string big(3 * 1024 * 1024, 'x');
  for (const char* name :
       {".metadata.json.0123456789abcdef.tmp", ".metadata.json.ab.tmp",
        // not temporary files of metadata.json
        ".config.json.0123456789abcdef.tmp", ".metadata.json.ab", "metadata.json.ab.tmp"})
    write_file(folder / name, big);
  ASSERT_TRUE(replace_file(folder / "metadata.json", "{}").ok());
  EXPECT_THAT(names_in(folder),
              ElementsAre(".config.json.0123456789abcdef.tmp", ".metadata.json.ab", "metadata.json",
                          "metadata.json.ab.tmp"));
}

TEST(ReplaceFile, LeavesTheTemporaryFileOfAWriteUnderWay) {
  testing::TempHome home;
  // Another writer's temporary file: it holds the lock until its rename.
  const fs::path live = home.root() / ".settings.json.00000000000000aa.tmp";
  write_file(live, "half");
  int writer = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  ASSERT_TRUE(replace_file(home.root() / "settings.json", "{}").ok());
  EXPECT_TRUE(fs::exists(live));
  ::close(writer);
  ASSERT_TRUE(replace_file(home.root() / "settings.json", "{}").ok());
  EXPECT_FALSE(fs::exists(live));
}

TEST(IsTemporaryFileOf, KnowsOnlyTheNamesOfItsOwnWrites) {
  // A name matches only as a dot, the target name, a dot, at least one character, then .tmp;
  // .settings.json..tmp fails because its middle is empty.
  const std::pair<const char*, bool> cases[] = {{".settings.json.0123456789abcdef.tmp", true},
                                                {".settings.json.x.tmp", true},
                                                {".settings.json..tmp", false},
                                                {".settings.json.x", false},
                                                {"settings.json.x.tmp", false},
                                                {".other.json.x.tmp", false}};
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(is_temporary_file_of("settings.json", name), expected) << name;
}

}  // namespace
}  // namespace sorelvian
