#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>

#include "platform/program_search.h"
#include "platform/serial_worker.h"

extern char** environ;

namespace sorelvian {
namespace {

namespace fs = std::filesystem;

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

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { close_fd(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    close_fd(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Everything the child needs, prepared before the fork: between fork and exec the child may
// only make system calls, never allocate.
struct ChildSetup {
  const char* program = nullptr;
  const char* working_dir = nullptr;
  char** argv = nullptr;
  char** envp = nullptr;
  // What becomes standard input, output and error.
  std::array<int, 3> sources{};
  pid_t parent = -1;
  int max_fd = 0;
};

// Tells the parent why the child could not start, and ends it.
[[noreturn]] void fail_child(int report_fd, int error) {
  while (::write(report_fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// Closes every descriptor from `first` on but `keep`.
void close_descriptors_from(int first, int keep, int max_fd) {
  if (::close_range(first, keep - 1, 0) == 0 && ::close_range(keep + 1, ~0U, 0) == 0) return;
  for (int fd = first; fd < max_fd; ++fd)
    if (fd != keep) ::close(fd);
}

[[noreturn]] void run_child(const ChildSetup& setup, int report_fd) {
  // Out of the way of the three standard descriptors the child is about to fill.
  report_fd = ::fcntl(report_fd, F_DUPFD_CLOEXEC, 3);
  if (report_fd < 0) ::_exit(127);

  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &default_action, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  // A new session: the child has no controlling terminal and gets none of our signals.
  if (::setsid() < 0) fail_child(report_fd, errno);
  // The child ends with the program, also when the program is killed; a program that ended
  // before the signal was set has already left the child to another parent.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_child(report_fd, errno);
  if (::getppid() != setup.parent) ::_exit(127);

  // Copied above 2 first, so that no source is overwritten before it is copied in place.
  std::array<int, 3> moved{};
  for (int i = 0; i < 3; ++i) {
    moved[i] = ::fcntl(setup.sources[i], F_DUPFD, 3);
    if (moved[i] < 0) fail_child(report_fd, errno);
  }
  for (int i = 0; i < 3; ++i)
    if (::dup2(moved[i], i) < 0) fail_child(report_fd, errno);
  // Whatever the program holds without close-on-exec (its own or a library's) stays here.
  close_descriptors_from(3, report_fd, setup.max_fd);

  if (setup.working_dir && ::chdir(setup.working_dir) != 0) fail_child(report_fd, errno);
  ::execve(setup.program, setup.argv, setup.envp);
  fail_child(report_fd, errno);
}

// Forks and execs; the child's id once it runs the program, or why it could not.
Result<pid_t> start_child(ChildSetup& setup) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(errno_text(errno));
  Descriptor report_read(report[0]);
  setup.parent = ::getpid();
  setup.max_fd = static_cast<int>(::sysconf(_SC_OPEN_MAX));
  pid_t pid = ::fork();
  if (pid == 0) run_child(setup, report[1]);
  ::close(report[1]);
  if (pid < 0) return fail(errno_text(errno));
  // The report pipe closes at exec, or carries the child's error number.
  int error = 0;
  ssize_t got;
  while ((got = ::read(report_read.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  if (got != static_cast<ssize_t>(sizeof error)) return pid;
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return fail(errno_text(error));
}

// The one thread that children are forked from. A child's parent-death signal comes when the
// thread that forked it ends, not the program; a child forked from a pool thread that ends
// while the program runs would be killed with it. This thread lives as long as the program
// and takes no signals, so no handler of ours ever runs in a child before its exec.
Result<pid_t> on_fork_thread(std::function<Result<pid_t>()> start) {
  // Never destroyed: the thread may still be waiting for work while the program exits.
  static SerialWorker* fork_thread = new SerialWorker("child-spawner");
  // Shared with the job, which may still be returning from it when the caller has its result.
  auto task = std::make_shared<std::packaged_task<Result<pid_t>()>>(std::move(start));
  auto started = task->get_future();
  fork_thread->post([task] { (*task)(); });
  return started.get();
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
  auto killed = kill_process(pid_);
  // A killed child ends at once; reaping it here leaves no zombie behind.
  if (killed) wait();
  return killed;
}

Result<UniqueFd> ChildProcess::end_descriptor() const {
  // Only while the child is unreaped: the number of a reaped child may name another process.
  if (exit_status_ || pid_ <= 0) return fail("the process has already ended");
  // Close-on-exec, as pidfd_open always makes it.
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (fd < 0) return fail(errno_text(errno));
  return UniqueFd(fd);
}

Result<ChildProcess> spawn_process(const SpawnOptions& options) {
  std::optional<fs::path> program = options.program;
  if (!options.program.has_parent_path()) program = find_program_on_path(options.program.native());
  if (!program) return fail(errno_text(ENOENT));

  // Every descriptor opened here is close-on-exec, so that no other child started meanwhile
  // inherits it; the child makes its own copies at 0, 1 and 2.
  Descriptor null_input(options.stdin_fd < 0 ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : -1);
  if (options.stdin_fd < 0 && null_input.get() < 0) return fail(errno_text(errno));
  const int input = options.stdin_fd < 0 ? null_input.get() : options.stdin_fd;
  PipePair out_pipe, err_pipe;
  struct PipesGuard {
    PipePair& out;
    PipePair& err;
    ~PipesGuard() {
      close_fd(out.read_end);
      close_fd(out.write_end);
      close_fd(err.read_end);
      close_fd(err.write_end);
    }
  } pipes_guard{out_pipe, err_pipe};
  Descriptor discard(-1);
  auto route = [&](const OutputTarget& target, PipePair& pipe) -> Result<int> {
    if (std::holds_alternative<FileOutput>(target)) return std::get<FileOutput>(target).fd;
    if (std::holds_alternative<PipeOutput>(target)) {
      auto made = make_pipe();
      if (!made) return made.failure();
      pipe = *made;
      return pipe.write_end;
    }
    if (discard.get() < 0) discard.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (discard.get() < 0) return fail(errno_text(errno));
    return discard.get();
  };
  auto stdout_source = route(options.stdout_target, out_pipe);
  if (!stdout_source) return stdout_source.failure();
  auto stderr_source = route(options.stderr_target, err_pipe);
  if (!stderr_source) return stderr_source.failure();

  ChildSetup setup;
  setup.program = program->c_str();
  setup.working_dir = options.working_dir ? options.working_dir->c_str() : nullptr;
  setup.sources = {input, *stdout_source, *stderr_source};

  std::vector<std::string> argv_text;
  argv_text.push_back(options.program.string());
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  setup.argv = argv.data();

  auto env_text = merged_environment(options.extra_env);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  setup.envp = envp.data();

  auto started = on_fork_thread([&] { return start_child(setup); });
  if (!started) return started.failure();
  close_fd(out_pipe.write_end);
  close_fd(err_pipe.write_end);
  return ChildProcess(*started, std::exchange(out_pipe.read_end, -1),
                      std::exchange(err_pipe.read_end, -1));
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
