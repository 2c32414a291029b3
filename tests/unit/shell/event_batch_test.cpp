#include "shell/event_batch.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sorelvian {
namespace {

// Senders on several threads while the main thread takes batches as they come: every event
// arrives once, each sender's in the order it sent them, and a batch is asked for exactly when
// an event finds the batch empty.
TEST(EventBatch, KeepsEachSendersOrderWhileBatchesAreTaken) {
  EventBatch batch;
  constexpr int kSenders = 4;
  constexpr int kEvents = 2000;
  std::atomic<int> asked{0};
  std::vector<std::thread> senders;
  for (int sender = 0; sender < kSenders; ++sender)
    senders.emplace_back([&, sender] {
      for (int n = 0; n < kEvents; ++n)
        if (batch.add(std::to_string(sender) + ":" + std::to_string(n))) ++asked;
    });
  std::vector<std::string> taken;
  int batches = 0;
  auto take = [&] {
    std::string list = batch.take();
    if (list.empty()) return;
    ++batches;
    ASSERT_EQ(list.front(), '[');
    ASSERT_EQ(list.back(), ']');
    const std::string entries = list.substr(1, list.size() - 2);
    for (std::size_t start = 0; start <= entries.size();) {
      std::size_t end = std::min(entries.find(',', start), entries.size());
      taken.push_back(entries.substr(start, end - start));
      start = end + 1;
    }
  };
  while (taken.size() < std::size_t(kSenders * kEvents)) take();
  for (auto& sender : senders) sender.join();

  ASSERT_EQ(taken.size(), std::size_t(kSenders * kEvents));
  std::vector<int> next(kSenders, 0);
  for (const std::string& event : taken) {
    int sender = std::stoi(event.substr(0, event.find(':')));
    EXPECT_EQ(std::stoi(event.substr(event.find(':') + 1)), next[sender]++) << event;
  }
  EXPECT_EQ(asked.load(), batches);
}

}  // namespace
}  // namespace sorelvian
