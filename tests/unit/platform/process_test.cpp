#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include "eventually.h"
#include "process_watch.h"
#include "temp_home.h"

namespace sorelvian {
namespace {

using testing::descriptor_target;
using testing::eventually;
using testing::open_descriptors;
using testing::process_ended;
using testing::process_stopped;

ChildProcess started(const std::string& program, std::vector<std::string> args,
                     OutputTarget out = DiscardOutput{}) {
  SpawnOptions options;
  options.program = program;
  options.args = std::move(args);
  options.stdout_target = out;
  auto child = spawn_process(options);
  EXPECT_TRUE(child.ok()) << child.error();
  return std::move(child).value();
}

// Descriptors that the program or a library opened without close-on-exec, a listening
// socket among them, stay with the program.
TEST(SpawnProcess, TheChildHoldsOnlyItsThreeStandardStreams) {
  testing::TempHome home;
  int leaked_file = ::open("/dev/zero", O_RDONLY);
  int leaked_socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(leaked_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(leaked_socket, 1), 0);
  auto log_path = home.root() / "out.log";
  int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);

  // spawn_process returns at the exec, while the new program's loader and C library still open
  // their files one by one at descriptor 3: the child is a shell that stops itself once it
  // runs, and is counted when it has stopped.
  auto child = started("sh", {"-c", "kill -STOP $$"}, FileOutput{log});
  ASSERT_TRUE(eventually([&] { return process_stopped(child.pid()); }));
  EXPECT_EQ(open_descriptors(child.pid()), (std::set<int>{0, 1, 2}));
  EXPECT_EQ(descriptor_target(child.pid(), 0), "/dev/null");
  EXPECT_EQ(descriptor_target(child.pid(), 1), log_path.string());
  EXPECT_EQ(descriptor_target(child.pid(), 2), "/dev/null");
  ASSERT_TRUE(child.kill().ok());
  ::close(log);
  ::close(leaked_socket);
  ::close(leaked_file);
}

// A descriptor given as standard input is the child's only way in: the child sees the end of
// its input once the caller closes its own write end, as no other holder of it is left.
TEST(SpawnProcess, TheChildReadsTheGivenInputToItsEnd) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  SpawnOptions options;
  options.program = "cat";
  options.stdin_fd = ends[0];
  options.stdout_target = PipeOutput{};
  auto child = spawn_process(options);
  ::close(ends[0]);
  ASSERT_TRUE(child.ok()) << child.error();
  ASSERT_EQ(::write(ends[1], "fed through a pipe", 18), 18);
  ::close(ends[1]);
  std::string out;
  char buffer[64];
  ssize_t got;
  while ((got = ::read(child->stdout_fd(), buffer, sizeof buffer)) > 0) out.append(buffer, got);
  EXPECT_EQ(out, "fed through a pipe");
  EXPECT_TRUE(child->wait().success());
}

TEST(SpawnProcess, AKilledChildIsReapedAtOnce) {
  auto child = started("sleep", {"60"});
  ASSERT_TRUE(child.kill().ok());
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(child.pid())));
  EXPECT_EQ(child.try_wait()->code, std::nullopt);
}

// The helper starts its child from a thread that has ended by the time it prints; the child
// lives on while the program runs and is gone a moment after the program is killed.
TEST(SpawnProcess, AChildEndsWithTheProgramThatStartedIt) {
  SpawnOptions options;
  options.program = SPAWNING_PROGRAM;
  options.stdout_target = PipeOutput{};
  auto program = spawn_process(options);
  ASSERT_TRUE(program.ok()) << program.error();
  char line[32] = {};
  ASSERT_GT(::read(program->stdout_fd(), line, sizeof line - 1), 0);
  pid_t grandchild = std::stoi(line);

  // A kill sent when the thread ended would already be on its way: a process that is being
  // killed takes no stop signal and ends instead, one that lives on stops.
  ASSERT_EQ(::kill(grandchild, SIGSTOP), 0);
  ASSERT_TRUE(eventually([&] { return process_stopped(grandchild) || process_ended(grandchild); }));
  EXPECT_TRUE(process_stopped(grandchild));
  ASSERT_TRUE(program->kill().ok());
  EXPECT_TRUE(eventually([&] { return process_ended(grandchild); }));
}

TEST(SpawnProcess, AProgramThatCannotStartIsAnError) {
  SpawnOptions missing;
  missing.program = "/nonexistent/program";
  auto not_found = spawn_process(missing);
  ASSERT_FALSE(not_found.ok());
  EXPECT_EQ(not_found.error(), "No such file or directory");

  SpawnOptions elsewhere;
  elsewhere.program = "sleep";
  elsewhere.working_dir = "/nonexistent/folder";
  auto no_folder = spawn_process(elsewhere);
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error(), "No such file or directory");
}

}  // namespace
}  // namespace sorelvian
