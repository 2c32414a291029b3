#include "shell/event_outbox.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sorelvian {
namespace {

using Entries = std::vector<std::shared_ptr<const std::string>>;

// Entry n of the given sizes is the letter 'a' + n that many times.
Entries entries_of(const std::vector<std::size_t>& sizes, char first = 'a') {
  Entries entries;
  for (std::size_t size : sizes)
    entries.push_back(std::make_shared<const std::string>(size, first++));
  return entries;
}

// What the page is handed, and when.
struct Page {
  std::vector<std::string> parts;
  std::vector<std::string> seen;  // parts and the work run, in order
  EventOutbox outbox;

  explicit Page(std::size_t budget)
      : outbox(budget, [this](std::string part) {
          seen.push_back(part);
          parts.push_back(std::move(part));
        }) {}

  // Runs every part handed over until none is left.
  void run_all() {
    for (std::size_t ran = 0; ran < parts.size(); ++ran) outbox.part_done();
  }
};

TEST(EventOutbox, SplitsWaitingEventsIntoPartsUnderTheBudget) {
  struct Case {
    const char* name;
    std::size_t budget;
    std::vector<std::size_t> sizes;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"all in one part", 100, {3, 2, 4}, {"[aaa,bb,cccc]"}},
      {"a part of exactly the budget", 8, {3, 2, 1}, {"[aaa,bb]", "[c]"}},
      {"one byte over starts the next part", 7, {3, 2}, {"[aaa]", "[bb]"}},
      {"an event larger than the budget goes alone", 5, {10, 1, 1}, {"[aaaaaaaaaa]", "[b,c]"}},
      {"every event larger than the budget", 2, {1, 1}, {"[a]", "[b]"}},
  };
  for (const Case& c : cases) {
    Page page(c.budget);
    page.outbox.add_events(entries_of(c.sizes));
    // The first part fills the budget, or goes alone: the rest waits for the page.
    EXPECT_EQ(page.parts.size(), 1u) << c.name;
    page.run_all();
    EXPECT_EQ(page.parts, c.parts) << c.name;
  }
}

// Events go as they come while the page holds less than the budget, and else wait for the
// parts it holds to be run, going together in the next part.
TEST(EventOutbox, EventsThatComeGoWithinWhatThePageHasLeftOfTheBudget) {
  Page page(10);
  page.outbox.add_events(entries_of({3}));       // [aaa], 5 bytes
  page.outbox.add_events(entries_of({2}, 'b'));  // [bb], 4 more
  page.outbox.add_events(entries_of({1}, 'c'));  // [c] would make 12
  page.outbox.add_events(entries_of({1}, 'd'));
  EXPECT_EQ(page.parts, (std::vector<std::string>{"[aaa]", "[bb]"}));
  page.outbox.part_done();
  EXPECT_EQ(page.parts, (std::vector<std::string>{"[aaa]", "[bb]", "[c,d]"}));
  page.outbox.part_done();
  page.outbox.part_done();
  page.outbox.part_done();  // a report with nothing with the page changes nothing
  page.outbox.add_events(entries_of({6}, 'e'));
  page.outbox.add_events(entries_of({6}, 'f'));
  EXPECT_EQ(page.parts.back(), "[eeeeee]");
  page.outbox.part_done();
  EXPECT_EQ(page.parts.back(), "[ffffff]");
}

// Work behind events runs once they are all handed over (the part that holds the last of them
// is sent, the page need not have run it), before any event queued after it; with nothing
// waiting it runs at once.
TEST(EventOutbox, WorkBehindEventsRunsOnceTheyAreHandedOver) {
  Page page(4);
  auto work = [&](const char* name) { return [&page, name] { page.seen.push_back(name); }; };
  page.outbox.after_events(work("at once"));
  page.outbox.add_events(entries_of({1, 1, 1}));
  page.outbox.after_events(work("answer"));
  page.outbox.add_events(entries_of({1}, 'd'));
  page.outbox.after_events(work("second answer"));
  EXPECT_EQ(page.seen, (std::vector<std::string>{"at once", "[a]"}));
  page.outbox.part_done();
  EXPECT_EQ(page.seen, (std::vector<std::string>{"at once", "[a]", "[b]"}));
  page.outbox.part_done();
  EXPECT_EQ(page.seen, (std::vector<std::string>{"at once", "[a]", "[b]", "[c]", "answer"}));
  page.outbox.part_done();
  EXPECT_EQ(page.seen, (std::vector<std::string>{"at once", "[a]", "[b]", "[c]", "answer", "[d]",
                                                 "second answer"}));
}

// Work that queues more work, and a page that reports a part run before the send returns,
// keep the order and send every part once.
TEST(EventOutbox, ReentrantWorkAndReportsKeepTheOrder) {
  std::vector<std::string> seen;
  EventOutbox* self = nullptr;
  EventOutbox outbox(3, [&](std::string part) {
    seen.push_back(part);
    self->part_done();
  });
  self = &outbox;
  outbox.add_events(entries_of({1, 1}));
  outbox.after_events([&] {
    seen.push_back("first");
    outbox.after_events([&] { seen.push_back("queued by first"); });
  });
  outbox.add_events(entries_of({1}, 'c'));
  EXPECT_EQ(seen, (std::vector<std::string>{"[a]", "[b]", "first", "queued by first", "[c]"}));
}

}  // namespace
}  // namespace sorelvian
