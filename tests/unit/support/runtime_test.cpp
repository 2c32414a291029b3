#include "support/runtime.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <memory>
#include <string>

#include "eventually.h"
#include "support/result.h"

namespace sorelvian {
namespace {

// A named job that owns heap data, and a result type without a default value: the shape
// that GCC 12 once freed twice on its way through the pool.
Task<Result<std::string>> owning_job(BlockingPool& pool, std::string text) {
  auto job = [text = std::move(text)]() -> Result<std::string> {
    if (text.empty()) return fail("empty");
    return text + text;
  };
  co_return co_await run_blocking(pool, job);
}

TEST(Runtime, BlockingJobsHandBackTheirResultsToTheAwaitingTask) {
  Runtime runtime(2, 2);
  for (const std::string text : {std::string(200, 'x'), std::string()}) {
    std::promise<Result<std::string>> answer;
    auto done = answer.get_future();
    runtime.spawn(owning_job(runtime.blocking_pool(), text),
                  [&answer](Result<std::string> result) { answer.set_value(std::move(result)); });
    auto result = done.get();
    if (text.empty()) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "empty");
    } else {
      ASSERT_TRUE(result);
      EXPECT_EQ(*result, text + text);
    }
  }
}

Task<int> throwing_job(BlockingPool& pool) {
  try {
    co_return co_await run_blocking(pool, [] { return std::stoi("not a number"); });
  } catch (const std::invalid_argument&) {
    co_return -1;
  }
}

TEST(Runtime, AJobThatThrowsThrowsInTheAwaitingTask) {
  Runtime runtime(1, 1);
  std::promise<int> answer;
  auto done = answer.get_future();
  runtime.spawn(throwing_job(runtime.blocking_pool()),
                [&answer](int value) { answer.set_value(value); });
  EXPECT_EQ(done.get(), -1);
}

// Each task may hold its thread (a child program run in place): tasks that wait for each
// other all run at once, on a worker each; once they are over the workers end, and a later
// task gets one again.
TEST(Runtime, GivesEachLiveTaskAWorkerAndKeepsNoneWhenIdle) {
  Runtime runtime(4, 1);
  EXPECT_EQ(runtime.worker_count(), 0u);
  for (int round = 0; round < 2; ++round) {
    std::latch all_running(4);
    std::promise<void> finished[4];
    for (auto& done : finished)
      runtime.spawn(
          [](std::latch& running) -> Task<int> {
            running.arrive_and_wait();
            co_return 0;
          }(all_running),
          [&done](int) { done.set_value(); });
    for (auto& done : finished) done.get_future().wait();
    EXPECT_TRUE(testing::eventually([&] { return runtime.worker_count() == 0; }))
        << runtime.worker_count() << " workers left";
  }
}

// The program may end while a task still waits (a timer of the server's watch): the runtime
// goes without waiting for it, and the task's frame counts itself out on the way.
TEST(Runtime, GoesWhileATaskStillWaits) {
  auto runtime = std::make_unique<Runtime>(2, 1);
  runtime->spawn(sleep_for(std::chrono::hours(1)));
  EXPECT_TRUE(testing::eventually([&] { return runtime->worker_count() == 1; }));
  runtime.reset();
}

}  // namespace
}  // namespace sorelvian
