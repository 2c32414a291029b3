/*
 * Runs a callback in a forked child that first enters a user and mount namespace of its own and
 * mounts a size-limited tmpfs there. The child writes either its set-up error or the body's report
 * to a pipe, then ends with _exit. The parent reads the pipe to end of file and reaps the child.
 * An exit code of kSetUpFailed turns the text into a set-up failure, 0 makes it the result, and
 * anything else counts as the child's death.
 */
#include "private_tmpfs.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace sorelvian::testing {
namespace {

// Exit code that tells the parent the text on the pipe is a set-up error, not a report.
constexpr int kSetUpFailed = 3;

bool write_text(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::close(fd);
  return written;
}

void send_all(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    ssize_t sent = ::write(fd, text.data() + done, text.size() - done);
    // Interrupted writes are retried; an error or a zero-byte write drops the rest of the text.
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    done += std::size_t(sent);
  }
}

// In the child: namespaces of its own, the process's own user as root in them, and the tmpfs.
std::string enter_private_tmpfs(const std::filesystem::path& mount_point, std::size_t size) {
  // Read before unshare, because inside the new user namespace, before the maps are written, the
  // ids no longer show the outer ones.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
    return std::string("unshare: ") + std::strerror(errno);
  // setgroups must be denied before an unprivileged process may write gid_map. Each map makes id 0
  // inside stand for the caller's own id, one id long.
  if (!write_text("/proc/self/setgroups", "deny") ||
      !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
    return std::string("id maps: ") + std::strerror(errno);
  // Making the mounts recursively private keeps the tmpfs mount from propagating back to the
  // parent's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("private mounts: ") + std::strerror(errno);
  const std::string options = "size=" + std::to_string(size) + ",mode=0755";
  if (::mount("tmpfs", mount_point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    return std::string("mount tmpfs: ") + std::strerror(errno);
  return {};
}

}  // namespace

Result<std::string> run_on_private_tmpfs(const std::filesystem::path& mount_point, std::size_t size,
                                         const std::function<std::string()>& body) {
  int pipe_fds[2];
  // Close-on-exec keeps the pipe out of programs the body execs, so the parent's read can end when
  // the child exits.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  const pid_t child = ::fork();
  if (child < 0) return fail(std::string("fork: ") + std::strerror(errno));
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The child leaves with _exit: the parent's objects it copied are not the child's to end.
    if (std::string failed = enter_private_tmpfs(mount_point, size); !failed.empty()) {
      send_all(pipe_fds[1], failed);
      ::_exit(kSetUpFailed);
    }
    std::string report;
    try {
      report = body();
    } catch (const std::exception& thrown) {
      report = std::string("exception: ") + thrown.what();
    }
    send_all(pipe_fds[1], report);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  for (;;) {
    // Reads until end of file, which comes once the child's write end is closed by its exit.
    ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, std::size_t(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  // Retries on EINTR until the child is reaped.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Checked first, so a set-up failure carries the child's error text rather than the generic
  // death message.
  if (WIFEXITED(status) && WEXITSTATUS(status) == kSetUpFailed)
    return fail("no private tmpfs here: " + text);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return fail("the child running the body died (status " + std::to_string(status) + ")");
  return text;
}

}  // namespace sorelvian::testing
