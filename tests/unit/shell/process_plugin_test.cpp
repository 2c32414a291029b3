#include "shell/process_plugin.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace sorelvian {
namespace {

TEST(ProcessRestart, ReadsTheProgramsOwnCommandLine) {
  auto command_line = current_command_line();
  ASSERT_FALSE(command_line.empty());
  EXPECT_NE(command_line.front().find("shell_tests"), std::string::npos);
}

TEST(ProcessRestart, StartsTheSameProgramAgainWithTheGivenArguments) {
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::close(output[0]);
    ::close(output[1]);
    // This test program, started anew: it lists its own restart tests and ends. Reaching the
    // line after the call means the restart failed.
    auto program = running_program();
    if (program)
      (void)restart_process(
          *program, {"shell_tests", "--gtest_list_tests", "--gtest_filter=ProcessRestart.*"});
    ::_exit(3);
  }
  ::close(output[1]);
  std::string listed;
  char buffer[4096];
  for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) listed.append(buffer, n);
  ::close(output[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(listed.find("StartsTheSameProgramAgainWithTheGivenArguments"), std::string::npos)
      << listed;
}

}  // namespace
}  // namespace sorelvian
