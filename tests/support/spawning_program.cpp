// A program that starts a child the way the real program starts its server, from a worker
// thread that ends right after, prints the child's process number and then waits to be
// killed. The process tests kill it and look for the child it leaves.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "platform/process.h"

int main() {
  std::optional<sorelvian::ChildProcess> child;
  pid_t worker_id = 0;
  std::thread worker([&] {
    worker_id = ::gettid();
    sorelvian::SpawnOptions options;
    options.program = "sleep";
    options.args = {"60"};
    auto spawned = sorelvian::spawn_process(options);
    if (spawned) child = std::move(spawned).value();
  });
  worker.join();
  if (!child) return 1;
  // The join returns once the thread has left its stack, before the kernel has finished its
  // exit, where a child bound to the thread would be sent its signal; the thread is gone from
  // the task list only after that.
  const std::filesystem::path task = "/proc/self/task/" + std::to_string(worker_id);
  while (std::filesystem::exists(task)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::cout << child->pid() << std::endl;
  for (;;) ::pause();
}
