/*
 * Checks how the last lines of a server log are picked. last_lines is run over a table of texts,
 * each taking 3 lines, with a flag that says whether the text starts at a line boundary.
 * server_log_tail is run against a ServerTree whose server folder and log are added step by step,
 * so each missing piece is checked before the next one exists.
 */
#include "speech/server/server_log.h"

#include <gtest/gtest.h>

#include "server_tree.h"

namespace sorelvian {
namespace {

using testing::ServerTree;
using testing::write_file;

TEST(ServerLog, LastLines) {
  struct Case {
    const char* what;
    std::string text;
    bool whole;
    std::string lines;
  };
  // A false whole flag marks text cut from the end of a longer log. Its first, possibly partial
  // line is dropped before the last three are taken, and with no line break at all nothing is
  // left.
  const Case cases[] = {
      {"empty", "", true, ""},
      {"fewer lines than asked", "a\nb\n", true, "a\nb"},
      {"the last three", "a\nb\nc\nd\ne\n", true, "c\nd\ne"},
      {"no break after the last", "a\nb\nc\nd", true, "b\nc\nd"},
      {"carriage returns", "a\r\nb\r\n", true, "a\nb"},
      {"empty lines count", "a\n\n\nb\n", true, "\n\nb"},
      {"the end of a longer log starts inside a line", "ial line\nb\nc\n", false, "b\nc"},
      {"the end of a longer log within one line", "no break here", false, ""},
      {"invalid UTF-8", "ok\n\xff\xfe lỗi\n", true, "ok\n\xEF\xBF\xBD\xEF\xBF\xBD lỗi"},
  };
  for (const auto& c : cases) EXPECT_EQ(last_lines(c.text, 3, c.whole), c.lines) << c.what;
}

TEST(ServerLog, TheTailOfTheInstallationsLogFromItsLastBytes) {
  testing::TempHome home;
  ServerTree tree(home.root() / "tree");
  EXPECT_EQ(server_log_tail(tree.origin(), 3), "") << "no server folder";
  tree.with_server();
  EXPECT_EQ(server_log_tail(tree.origin(), 3), "") << "no log yet";

  std::string log;
  for (int i = 0; i < 5000; ++i) log += "line " + std::to_string(i) + "\n";
  write_file(tree.log(), log);
  // 5000 numbered lines give an exact expected tail, and the length bound below shows that only
  // the end of the file is read.
  EXPECT_EQ(server_log_tail(tree.origin(), 3), "line 4997\nline 4998\nline 4999");
  // Of a long log only its end is read, from the first whole line on.
  std::string tail = server_log_tail(tree.origin(), 10'000);
  EXPECT_LE(tail.size(), 16u * 1024);
  EXPECT_TRUE(tail.starts_with("line ")) << tail.substr(0, 20);
  EXPECT_TRUE(tail.ends_with("\nline 4999"));

  // Without a local data folder the log lies beside the server folder.
  write_file(tree.server_dir().parent_path() / "quelto_server.log", "beside\n");
  EXPECT_EQ(server_log_tail(tree.origin_without_local_data(), 3), "beside");
}

}  // namespace
}  // namespace sorelvian
