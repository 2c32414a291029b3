#include "shell/event_batch.h"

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
    std::vector<std::string> entries = batch.take();
    if (entries.empty()) return;
    ++batches;
    taken.insert(taken.end(), entries.begin(), entries.end());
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
