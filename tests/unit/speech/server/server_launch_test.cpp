/*
 * Tests the launch side of the speech server: reading the listening PIDs from netstat output, and
 * spawn_server run against fake runtime shell scripts in a temporary ServerTree. The fixture
 * clears QUELTO_PYTHON before each test, so the runtime is looked up in the tree. spawn_and_wait
 * starts the child and waits for it, so its output is in the log before the test reads it. The
 * tests check the console lines, the log (truncated, then receiving both output streams), the
 * environment and working folder, exact error texts, and that the child inherits only its standard
 * streams.
 */
#include "speech/server/server_launch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "eventually.h"
#include "process_watch.h"
#include "server_tree.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ServerTree;
using testing::TempHome;
using testing::write_file;

// expected keeps one PID per matching line in line order, so a process listening on both address
// families appears twice.
struct NetstatCase {
  const char* name;
  std::string output;
  std::vector<std::uint32_t> expected;
};

class NetstatLinesTest : public ::testing::TestWithParam<NetstatCase> {};

TEST_P(NetstatLinesTest, ListsTheListeningProcesses) {
  // Port 7787 is fixed for every case. A line counts only when its local address ends in that port
  // and its state reads LISTENING.
  EXPECT_EQ(netstat_listening_pids(GetParam().output, 7787), GetParam().expected);
}

// The header is written with CRLF line ends, and its lines must yield nothing.
const std::string kHeader =
    "\r\nActive Connections\r\n\r\n  Proto  Local Address          Foreign Address        State  "
    "         PID\r\n";

// The cases cover several rules. Remote-port matches, other states (including a translated state
// word) and other ports give nothing. PIDs 0 and 4 are dropped while 5 is kept. A leading plus
// still reads as 42, but a minus sign, trailing letters, or 4294967296 (one above the 32-bit
// maximum) drop the line. A line ending at the state has no number, and Unicode white space
// separates tokens.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, NetstatLinesTest,
    ::testing::Values(
        NetstatCase{
            "BothAddressFamiliesOneLineEach",
            kHeader +
                "  TCP    0.0.0.0:7787           0.0.0.0:0              LISTENING       1234\r\n"
                "  TCP    [::]:7787              [::]:0                 LISTENING       1234\r\n",
            {1234, 1234}},
        NetstatCase{
            "OtherStatesAndPortsEndNothing",
            kHeader +
                "  TCP    127.0.0.1:7787         127.0.0.1:50000        ESTABLISHED     77\r\n"
                "  TCP    127.0.0.1:50000        127.0.0.1:7787         TIME_WAIT       0\r\n"
                "  TCP    0.0.0.0:7787           0.0.0.0:0              ABHÖREN         88\r\n"
                "  TCP    0.0.0.0:8080           0.0.0.0:0              LISTENING       99\r\n",
            {}},
        NetstatCase{"SystemProcessNumbersBelowFiveAreLeftAlone",
                    "  TCP    0.0.0.0:7787   0.0.0.0:0   LISTENING   0\n"
                    "  TCP    0.0.0.0:7787   0.0.0.0:0   LISTENING   4\n"
                    "  TCP    0.0.0.0:7787   0.0.0.0:0   LISTENING   5\n",
                    {5}},
        NetstatCase{"TheLastTokenMustReadAsAnUnsignedNumber",
                    "  TCP    0.0.0.0:7787   0.0.0.0:0   LISTENING   +42\n"
                    "  TCP    0.0.0.0:7787   0.0.0.0:0   LISTENING   -42\n"
                    "  TCP    0.0.0.0:7787   0.0.0.0:0   LISTENING   12a\n"
                    "  TCP    0.0.0.0:7787   0.0.0.0:0   LISTENING   4294967296\n"
                    "  TCP    0.0.0.0:7787   0.0.0.0:0   LISTENING   4294967295\n"
                    "  TCP    0.0.0.0:7787   0.0.0.0:0   LISTENING\n",
                    {42, 4294967295u}},
        NetstatCase{"TokensAreSeparatedByUnicodeWhiteSpace",
                    "  TCP    0.0.0.0:7787   0.0.0.0:0   LISTENING\xE3\x80\x80"
                    "321\xC2\xA0\r\n"
                    "\xFF\xFE garbage before\n",
                    {321}}),
    [](const auto& info) { return std::string(info.param.name); });

// The fake runtime reports how it was started: its arguments, working folder, environment,
// standard input, and a line on each output.
const std::string kReportingRuntime =
    "echo \"args=$*\"\n"
    "echo \"cwd=$(pwd)\"\n"
    "echo \"env=$PYTHONUTF8 $PYTHONUNBUFFERED $QUELTO_SERVER_TOKEN ${QUELTO_MODEL_ROOT-unset}\"\n"
    "if read line; then echo \"stdin=$line\"; else echo stdin=empty; fi\n"
    "echo to-stderr >&2";

class SpawnServerTest : public ::testing::Test {
 protected:
  // SetUp runs before every test, so a QUELTO_PYTHON from the surrounding environment cannot
  // redirect the runtime lookup away from the tree.
  void SetUp() override { ::unsetenv("QUELTO_PYTHON"); }

  // Starts the server and waits for the fake runtime to end.
  Result<void> spawn_and_wait(const DiscoveryOrigin& origin) {
    auto child = spawn_server(origin, "the-token");
    // Converts the spawn failure into the Result<void>, keeping its error text for the test's
    // message.
    if (!child) return child.failure();
    child->wait();
    return {};
  }

  TempHome home;
  ServerTree tree{home.root() / "tree"};
};

TEST_F(SpawnServerTest, StartsTheScriptWithItsEnvironmentAndAFreshLog) {
  tree.with_server().with_python(kReportingRuntime);
  write_file(tree.log(), "the previous run's log\n");
  ::testing::internal::CaptureStderr();
  // Standard error is captured across the spawn because spawn_server prints the gen_dir and python
  // lines there.
  auto started = spawn_and_wait(tree.origin());
  std::string console = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(started.ok()) << started.error();

  fs::path python = tree.local_data() / "python" / "python";
  EXPECT_EQ(console, "[quelto] gen_dir = " + tree.server_dir().string() +
                         "\n[quelto] python  = " + python.string() + "\n");
  // The expected log shows five things. The previous run's text is gone. The only argument is
  // 04_src/server.py. The working folder is the server folder. The token and the model root reach
  // the environment. stdin=empty follows because standard input reads as empty, and "to-stderr"
  // lands in the same log.
  EXPECT_EQ(read_file(tree.log()), "args=" + (tree.server_dir() / "04_src" / "server.py").string() +
                                       "\n" + "cwd=" + tree.server_dir().string() + "\n" +
                                       "env=1 1 the-token " + tree.local_data().string() + "\n" +
                                       "stdin=empty\n"
                                       "to-stderr\n");
}

// Without local data, the runtime is found under resources/python/bin/python3, the log is written
// in the resources folder, and QUELTO_MODEL_ROOT is left unset.
TEST_F(SpawnServerTest, WithoutALocalDataFolderTheLogGoesBesideTheServerFolder) {
  tree.with_server();
  testing::write_script(tree.resources() / "python" / "bin" / "python3", kReportingRuntime);
  auto started = spawn_and_wait(tree.origin_without_local_data());
  ASSERT_TRUE(started.ok()) << started.error();
  std::string log = read_file(tree.resources() / "quelto_server.log");
  EXPECT_NE(log.find("env=1 1 the-token unset\n"), std::string::npos) << log;
}

// The missing server folder is detected before the log is opened, so no log file is created.
TEST_F(SpawnServerTest, NoServerFolderTouchesNoLog) {
  tree.with_python(kReportingRuntime);
  auto started = spawn_server(tree.origin(), "the-token");
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "Không tìm thấy thư mục 99_audio_generation/ (server entrypoint)");
  EXPECT_FALSE(fs::exists(tree.log()));
}

TEST_F(SpawnServerTest, ALogThatCannotBeCreatedIsReported) {
  tree.with_server();
  // A file stands where the local-data folder should be, so creating the log inside it fails with
  // the "Not a directory" error.
  write_file(tree.local_data(), "a file where the folder belongs");
  auto started = spawn_server(tree.origin(), "the-token");
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(),
            "Không tạo được log file " + tree.log().string() + ": Not a directory");
}

TEST_F(SpawnServerTest, ARuntimeThatCannotStartIsReportedAndItsLogStaysEmpty) {
  tree.with_server().with_python("exit 0");
  // Without execute permission the exec fails, yet the test expects "old" to be gone. The log is
  // therefore truncated before the runtime is started.
  fs::permissions(tree.local_data() / "python" / "python", fs::perms::owner_read);
  write_file(tree.log(), "old");
  auto started = spawn_server(tree.origin(), "the-token");
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "Không spawn được server: Permission denied");
  EXPECT_EQ(read_file(tree.log()), "");
}

// Descriptors the program holds without close-on-exec (a listening socket like the asset
// server's, a file a library opened) stay with the program: the server holds only its standard
// streams, and the token's requests can only reach the server's own socket.
TEST_F(SpawnServerTest, TheServerInheritsNoDescriptorOfTheProgram) {
  // The runtime becomes a shell that stops itself: from the exec until then the loader and the
  // C library hold files of their own for a moment, after it nothing changes.
  tree.with_server().with_python("exec sh -c 'kill -STOP $$'");
  // Both descriptors are opened without close-on-exec, so they would pass to the child unless
  // spawn_server closes them.
  int leaked_file = ::open("/dev/zero", O_RDONLY);
  int leaked_socket = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::listen(leaked_socket, 1), 0);

  auto child = spawn_server(tree.origin(), "the-token");
  ASSERT_TRUE(child.ok()) << child.error();
  const pid_t pid = child->pid();
  // The set of descriptors is read only once the shell has stopped itself, when nothing more
  // changes.
  ASSERT_TRUE(testing::eventually([&] { return testing::process_stopped(pid); }));
  EXPECT_EQ(testing::open_descriptors(pid), (std::set<int>{0, 1, 2}));
  EXPECT_EQ(testing::descriptor_target(pid, 0), "/dev/null");
  EXPECT_EQ(testing::descriptor_target(pid, 1), tree.log().string());
  EXPECT_EQ(testing::descriptor_target(pid, 2), tree.log().string());
  // The stopped child is killed before the descriptors are closed, so no stopped process outlives
  // the test.
  ASSERT_TRUE(child->kill().ok());
  ::close(leaked_socket);
  ::close(leaked_file);
}

}  // namespace
}  // namespace sorelvian
