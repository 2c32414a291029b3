/*
 * Checks read_small_file, which reads a whole file up to a byte limit and refuses anything that is
 * not a regular file once links are followed, or that is larger than the limit. The refusal texts
 * name the file's last path part, while a missing file gives the system's error text.
 */
#include "support/small_file.h"

#include <gtest/gtest.h>

#include "hostile_files.h"
#include "temp_home.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

TEST(ReadSmallFile, ReadsARegularFileWholeAlsoThroughALink) {
  testing::TempHome home;
  // Over 40000 bytes with an embedded NUL, read with a limit equal to its size: a file exactly at
  // the limit is accepted, and its content is not cut at the NUL.
  const std::string bytes = std::string(40000, 'x') + "\n\0end";
  write_file(home.root() / "data.json", bytes);
  fs::create_symlink(home.root() / "data.json", home.root() / "link.json");
  EXPECT_EQ(read_small_file(home.root() / "data.json", bytes.size()).value(), bytes);
  EXPECT_EQ(read_small_file(home.root() / "link.json", bytes.size()).value(), bytes);
}

TEST(ReadSmallFile, RefusesWhatIsNoRegularFileOrTooLarge) {
  testing::TempHome home;
  const fs::path fifo = home.root() / "fifo.json";
  testing::make_fifo(fifo);
  testing::link_to_dev_zero(home.root() / "zero.json");
  fs::create_directories(home.root() / "folder.json");
  // 101 bytes against a limit of 100: one byte over is refused.
  write_file(home.root() / "big.json", std::string(101, 'x'));

  // Opening a FIFO for reading can block until a writer appears; the helper keeps that from
  // hanging the test.
  auto from_fifo =
      testing::without_waiting_for_a_writer(fifo, [&] { return read_small_file(fifo, 100); });
  EXPECT_EQ(from_fifo.error(), "fifo.json is not a regular file");
  const std::pair<const char*, const char*> cases[] = {
      {"zero.json", "zero.json is not a regular file"},
      {"folder.json", "folder.json is not a regular file"},
      {"big.json", "big.json is larger than 100 bytes"},
      {"missing.json", "No such file or directory"}};
  for (const auto& [name, error] : cases) {
    auto read = read_small_file(home.root() / name, 100);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error(), error);
  }
}

}  // namespace
}  // namespace sorelvian
