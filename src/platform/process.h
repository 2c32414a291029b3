#pragma once

// Child programs, started without a shell and without a terminal: standard input from
// /dev/null or from a descriptor of the caller's, each output discarded, piped to us or sent to an
// open file. A child inherits no other descriptor of the program, and it ends with the program
// (also when the program is killed), so no child outlives it.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/result.h"
#include "support/unique_fd.h"

namespace sorelvian {

struct DiscardOutput {};
struct PipeOutput {};
struct FileOutput {
  int fd;  // stays owned by the caller; the child gets its own copy
};
using OutputTarget = std::variant<DiscardOutput, PipeOutput, FileOutput>;

struct SpawnOptions {
  // A bare name is looked up on PATH; a path is used as it is.
  std::filesystem::path program;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> working_dir;
  // Added to (or replacing in) the program's own environment.
  std::vector<std::pair<std::string, std::string>> extra_env;
  // When set, the child's standard input (the read end of a pipe, say); it stays owned by the
  // caller, and the child gets its own copy. Otherwise /dev/null.
  int stdin_fd = -1;
  OutputTarget stdout_target = DiscardOutput{};
  OutputTarget stderr_target = DiscardOutput{};
};

// How a child ended: an exit code, or none when a signal ended it.
struct ExitStatus {
  std::optional<int> code;
  bool success() const { return code == 0; }
};

class ChildProcess {
 public:
  ChildProcess(pid_t pid, int stdout_fd, int stderr_fd);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // Read ends of piped outputs, or -1.
  int stdout_fd() const { return stdout_fd_; }
  int stderr_fd() const { return stderr_fd_; }

  // The exit status when the child has ended, without waiting.
  std::optional<ExitStatus> try_wait();
  // Waits for the child to end.
  ExitStatus wait();
  // Ends the child at once (SIGKILL) and reaps it, unless it has already been seen to end.
  Result<void> kill();
  // A descriptor of the child's own (a pidfd) that becomes readable once the child has ended,
  // so that its end is seen at once, without asking again and again. The child is not reaped
  // by it: try_wait() does that.
  Result<UniqueFd> end_descriptor() const;

 private:
  void close_pipes();

  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::optional<ExitStatus> exit_status_;
};

Result<ChildProcess> spawn_process(const SpawnOptions& options);

struct CapturedOutput {
  ExitStatus status;
  std::string stdout_text;
  std::string stderr_text;
};

// Runs a program to its end with both outputs captured.
Result<CapturedOutput> run_captured(const std::filesystem::path& program,
                                    const std::vector<std::string>& args);

// Ends any process by id at once (SIGKILL).
Result<void> kill_process(pid_t pid);

}  // namespace sorelvian
