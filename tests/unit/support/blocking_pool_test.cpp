#include "support/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <memory>

#include "eventually.h"

namespace sorelvian {
namespace {

TEST(BlockingPool, StartsEmptyAndGrowsToTheJobsRunningAtOnce) {
  BlockingPool pool(64);
  EXPECT_EQ(pool.thread_count(), 0u);

  // Four jobs that wait for each other need four threads at once, and get no more.
  std::latch all_running(4);
  std::atomic<int> finished = 0;
  std::promise<void> last;
  for (int i = 0; i < 4; ++i)
    pool.post([&] {
      all_running.arrive_and_wait();
      if (++finished == 4) last.set_value();
    });
  last.get_future().wait();
  EXPECT_EQ(pool.thread_count(), 4u);
}

TEST(BlockingPool, QueuesJobsBeyondItsCeilingAndRunsThemAll) {
  BlockingPool pool(2);
  std::atomic<int> finished = 0;
  std::promise<void> all_done;
  // A move-only job, as the awaiting tasks hand their resumption over.
  for (int i = 0; i < 50; ++i)
    pool.post([&, token = std::make_unique<int>(i)] {
      if (++finished == 50) all_done.set_value();
    });
  all_done.get_future().wait();
  EXPECT_EQ(finished, 50);
  EXPECT_LE(pool.thread_count(), 2u);
}

// Threads that have waited a while without a job end, and a job that comes later gets one.
TEST(BlockingPool, ThreadsEndAfterWaitingIdleAndTheNextJobStartsOne) {
  BlockingPool pool(4, std::chrono::milliseconds(50));
  for (int round = 0; round < 2; ++round) {
    std::latch all_running(3);
    std::atomic<int> finished = 0;
    for (int i = 0; i < 3; ++i)
      pool.post([&] {
        all_running.arrive_and_wait();
        ++finished;
      });
    EXPECT_TRUE(testing::eventually([&] { return finished == 3; }));
    EXPECT_TRUE(testing::eventually([&] { return pool.thread_count() == 0; }))
        << pool.thread_count() << " threads left";
  }
}

}  // namespace
}  // namespace sorelvian
