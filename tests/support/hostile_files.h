#pragma once

// What a reader of outside data may meet instead of the file it expects: a value nested far
// deeper than the stack allows a recursive walk, a FIFO that no one writes, a link to a
// device that never ends.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "eventually.h"

namespace sorelvian::testing {

// The depth at which a recursive walk of a value ran out of stack in the program.
inline constexpr std::size_t kBombDepth = 200'000;

// depth arrays inside one another: "[[[...]]]".
inline std::string nested_arrays(std::size_t depth = kBombDepth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// depth objects inside one another: {"a":{"a":...{}}}.
inline std::string nested_objects(std::size_t depth = kBombDepth) {
  std::string text;
  text.reserve(depth * 6);
  for (std::size_t i = 1; i < depth; ++i) text += "{\"a\":";
  return text + "{}" + std::string(depth - 1, '}');
}

// A FIFO at path, replacing what was there.
inline void make_fifo(const std::filesystem::path& path) {
  std::filesystem::remove(path);
  ::mkfifo(path.c_str(), 0600);
}

// A link at path to /dev/zero, which reads without end.
inline void link_to_dev_zero(const std::filesystem::path& path) {
  std::filesystem::remove(path);
  std::filesystem::create_symlink("/dev/zero", path);
}

// Calls read, which must not wait for a writer of the FIFO at fifo. When it has not returned
// after a while, the test fails and the FIFO gets a writer, which sets read free.
template <class Read>
auto without_waiting_for_a_writer(const std::filesystem::path& fifo, Read read) {
  auto reading = std::async(std::launch::async, read);
  if (reading.wait_for(kPatience) != std::future_status::ready) {
    ADD_FAILURE() << "the read waits for a writer of " << fifo;
    // A reader that waits in open() goes on once a writer has come, even one gone again; its
    // read then ends at once.
    int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    reading.wait();
  }
  return reading.get();
}

}  // namespace sorelvian::testing
