// A program that starts a child the way the real program starts its server, from a worker
// thread that ends right after, prints the child's process number and then waits to be
// killed. The process tests kill it and look for the child it leaves.

#include <unistd.h>

#include <iostream>
#include <optional>
#include <thread>

#include "platform/process.h"

int main() {
  std::optional<sorelvian::ChildProcess> child;
  std::thread worker([&] {
    sorelvian::SpawnOptions options;
    options.program = "sleep";
    options.args = {"60"};
    auto spawned = sorelvian::spawn_process(options);
    if (spawned) child = std::move(spawned).value();
  });
  worker.join();
  if (!child) return 1;
  std::cout << child->pid() << std::endl;
  for (;;) ::pause();
}
