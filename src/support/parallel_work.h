#pragma once

// Work split over a few threads: many small independent steps, each writing only its own
// result.

#include <cstddef>
#include <functional>

namespace sorelvian {

// How many threads work that waits mostly on the file system may take: one a core, at least 4
// (a thread waiting on the disk leaves its core to the others) and at most 8.
std::size_t file_work_threads();

// Calls work(i) for every i below count, on up to `threads` threads (the caller's among them);
// returns when all are done, rethrowing the first exception one of them raised. A thread that
// cannot be started leaves its share to the others.
void run_in_parallel(std::size_t count, std::size_t threads,
                     const std::function<void(std::size_t)>& work);

}  // namespace sorelvian
