#include "shell/main_queue.h"

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace sorelvian {
namespace {

// Posters on several threads while the main thread drains as work comes: every piece runs
// once, each poster's in the order it posted them, and a drain is asked for exactly when a
// piece finds the queue empty.
TEST(MainQueue, RunsEachPostersWorkOnceInOrderWhileDrained) {
  MainQueue queue;
  constexpr int kPosters = 4;
  constexpr int kWork = 2000;
  std::atomic<int> asked{0};
  std::vector<std::pair<int, int>> ran;  // touched by the draining thread only
  std::vector<std::thread> posters;
  for (int poster = 0; poster < kPosters; ++poster)
    posters.emplace_back([&, poster] {
      for (int n = 0; n < kWork; ++n)
        if (queue.add([&ran, poster, n] { ran.emplace_back(poster, n); })) ++asked;
    });
  int drains = 0;
  while (ran.size() < std::size_t(kPosters * kWork)) {
    auto taken = queue.take();
    if (taken.empty()) continue;
    ++drains;
    for (auto& work : taken) work();
  }
  for (auto& poster : posters) poster.join();

  ASSERT_EQ(ran.size(), std::size_t(kPosters * kWork));
  std::vector<int> next(kPosters, 0);
  for (auto [poster, n] : ran) EXPECT_EQ(n, next[poster]++) << poster;
  EXPECT_EQ(asked.load(), drains);
  EXPECT_TRUE(queue.take().empty());
}

// Work posted while a drain runs waits for the next drain, which it asks for itself.
TEST(MainQueue, WorkPostedDuringADrainAsksForTheNext) {
  MainQueue queue;
  std::vector<int> ran;
  bool asked_again = false;
  ASSERT_TRUE(queue.add([&] {
    ran.push_back(1);
    asked_again = queue.add([&] { ran.push_back(3); });
  }));
  EXPECT_FALSE(queue.add([&] { ran.push_back(2); }));
  for (auto& work : queue.take()) work();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_TRUE(asked_again);
  for (auto& work : queue.take()) work();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace sorelvian
