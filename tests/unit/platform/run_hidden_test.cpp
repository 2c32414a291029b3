/*
 * Tests run_hidden against small shell scripts that tool writes into the temporary home's bin
 * folder, which SetUp puts at the front of PATH so each test can name its script as a bare
 * program. The cases cover output that is kept despite the exit status and stderr, arguments
 * passed untouched, an empty standard input, nullopt when a program cannot start or prints
 * non-UTF-8, and large output on both streams.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/run_hidden.h"
#include "temp_home.h"

namespace sorelvian {
namespace {

using testing::TempHome;
using testing::write_file;

class RunHidden : public ::testing::Test {
 protected:
  // A shell script on PATH under the given name.
  void tool(const std::string& name, const std::string& body) {
    write_file(home_.root() / "bin" / name, "#!/bin/sh\n" + body);
    ::chmod((home_.root() / "bin" / name).c_str(), 0755);
  }
  void SetUp() override { home_.prepend_path(home_.root() / "bin"); }

  TempHome home_;
};

TEST_F(RunHidden, ReturnsTheStandardOutputAndIgnoresTheExitStatusAndStandardError) {
  tool("failing", "printf 'partial\\nresult'\necho 'noise' >&2\nexit 3\n");
  EXPECT_EQ(run_hidden("failing", {}), "partial\nresult");
}

TEST_F(RunHidden, PassesEachArgumentAsItIs) {
  tool("args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
  // The empty string, $HOME, the semicolon, the star and the quotes all come back as written, so
  // nothing expands or splits them on the way.
  EXPECT_EQ(run_hidden("args", {"a b", "", "--x=$HOME;*", "'\"'"}), "[a b][][--x=$HOME;*]['\"']");
}

TEST_F(RunHidden, GivesTheProgramAnEmptyStandardInput) {
  tool("reader", "cat\necho done\n");
  EXPECT_EQ(run_hidden("reader", {}), "done\n");
}

TEST_F(RunHidden, GivesNothingForAProgramThatCannotStartOrPrintsNonUtf8) {
  EXPECT_EQ(run_hidden("sorelvian-no-such-tool", {}), std::nullopt);
  EXPECT_EQ(run_hidden(home_.root() / "bin" / "missing", {}), std::nullopt);
  tool("binary", "printf 'GPU \\377\\n'\n");
  EXPECT_EQ(run_hidden("binary", {}), std::nullopt);
}

TEST_F(RunHidden, ReadsLargeOutputOnBothStreams) {
  // 300000 bytes per stream is more than a typical 64 KiB pipe buffer, so the script blocks on
  // stderr unless run_hidden drains that stream while it reads stdout.
  tool("chatty",
       "head -c 300000 /dev/zero | tr '\\0' 'e' >&2\nhead -c 300000 /dev/zero | tr '\\0' 'o'\n");
  EXPECT_EQ(run_hidden("chatty", {}), std::string(300000, 'o'));
}

}  // namespace
}  // namespace sorelvian
