#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

extern char** environ;

namespace sorelvian {
namespace {

std::string errno_text(int error) {
  return std::strerror(error);
}

std::vector<std::string> merged_environment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string text = *entry;
    auto eq = text.find('=');
    if (eq == std::string::npos) continue;
    env[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [key, value] : extra) env[key] = value;
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [key, value] : env) out.push_back(key + "=" + value);
  return out;
}

ExitStatus decode_wait_status(int status) {
  if (WIFEXITED(status)) return ExitStatus{WEXITSTATUS(status)};
  return ExitStatus{std::nullopt};
}

struct PipePair {
  int read_end = -1;
  int write_end = -1;
};

Result<PipePair> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(errno_text(errno));
  return PipePair{fds[0], fds[1]};
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(pid_t pid, int stdout_fd, int stderr_fd)
    : pid_(pid), stdout_fd_(stdout_fd), stderr_fd_(stderr_fd) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept {
  *this = std::move(other);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    close_pipes();
    pid_ = std::exchange(other.pid_, -1);
    stdout_fd_ = std::exchange(other.stdout_fd_, -1);
    stderr_fd_ = std::exchange(other.stderr_fd_, -1);
    exit_status_ = std::exchange(other.exit_status_, std::nullopt);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  close_pipes();
}

void ChildProcess::close_pipes() {
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
}

std::optional<ExitStatus> ChildProcess::try_wait() {
  if (exit_status_ || pid_ <= 0) return exit_status_;
  int status = 0;
  pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_) exit_status_ = decode_wait_status(status);
  return exit_status_;
}

ExitStatus ChildProcess::wait() {
  while (!exit_status_ && pid_ > 0) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, 0);
    if (done == pid_) {
      exit_status_ = decode_wait_status(status);
    } else if (done < 0 && errno != EINTR) {
      exit_status_ = ExitStatus{std::nullopt};
    }
  }
  return exit_status_.value_or(ExitStatus{std::nullopt});
}

Result<void> ChildProcess::kill() {
  if (try_wait()) return {};
  return kill_process(pid_);
}

Result<ChildProcess> spawn_process(const SpawnOptions& options) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  struct ActionsGuard {
    posix_spawn_file_actions_t* actions;
    ~ActionsGuard() { posix_spawn_file_actions_destroy(actions); }
  } actions_guard{&actions};

  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  PipePair out_pipe, err_pipe;
  auto route = [&](const OutputTarget& target, int child_fd, PipePair& pipe) -> Result<void> {
    if (std::holds_alternative<DiscardOutput>(target)) {
      posix_spawn_file_actions_addopen(&actions, child_fd, "/dev/null", O_WRONLY, 0);
    } else if (std::holds_alternative<PipeOutput>(target)) {
      auto made = make_pipe();
      if (!made) return made.failure();
      pipe = *made;
      posix_spawn_file_actions_adddup2(&actions, pipe.write_end, child_fd);
    } else {
      posix_spawn_file_actions_adddup2(&actions, std::get<FileOutput>(target).fd, child_fd);
    }
    return {};
  };
  auto close_all = [&] {
    close_fd(out_pipe.read_end);
    close_fd(out_pipe.write_end);
    close_fd(err_pipe.read_end);
    close_fd(err_pipe.write_end);
  };
  if (auto routed = route(options.stdout_target, STDOUT_FILENO, out_pipe); !routed) {
    close_all();
    return routed.failure();
  }
  if (auto routed = route(options.stderr_target, STDERR_FILENO, err_pipe); !routed) {
    close_all();
    return routed.failure();
  }
  if (options.working_dir)
    posix_spawn_file_actions_addchdir_np(&actions, options.working_dir->c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A new session: the child has no controlling terminal and gets none of our signals.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  std::vector<std::string> argv_text;
  argv_text.push_back(options.program.string());
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  auto env_text = merged_environment(options.extra_env);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const bool search_path = !options.program.has_parent_path();
  int error = search_path ? posix_spawnp(&pid, argv_text[0].c_str(), &actions, &attributes,
                                         argv.data(), envp.data())
                          : posix_spawn(&pid, argv_text[0].c_str(), &actions, &attributes,
                                        argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  close_fd(out_pipe.write_end);
  close_fd(err_pipe.write_end);
  if (error != 0) {
    close_all();
    return fail(errno_text(error));
  }
  return ChildProcess(pid, out_pipe.read_end, err_pipe.read_end);
}

Result<CapturedOutput> run_captured(const std::filesystem::path& program,
                                    const std::vector<std::string>& args) {
  SpawnOptions options;
  options.program = program;
  options.args = args;
  options.stdout_target = PipeOutput{};
  options.stderr_target = PipeOutput{};
  auto child = spawn_process(options);
  if (!child) return child.failure();

  CapturedOutput captured;
  // Both outputs are drained together, so a child that fills one pipe never stalls.
  pollfd fds[2] = {{child->stdout_fd(), POLLIN, 0}, {child->stderr_fd(), POLLIN, 0}};
  std::string* sinks[2] = {&captured.stdout_text, &captured.stderr_text};
  int open_count = 2;
  char buffer[8192];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  captured.status = child->wait();
  return captured;
}

Result<void> kill_process(pid_t pid) {
  if (::kill(pid, SIGKILL) != 0) return fail(errno_text(errno));
  return {};
}

}  // namespace sorelvian
