#pragma once

// The events on their way to one window's page, handed over a part at a time. A part is the
// JSON list of whole events up to a byte budget (at least one event, however large), and the
// next part goes only once the page has run the one before, so that however many events wait,
// the page's timers and frames get their turn between parts. Every event is handed over once,
// in the order it came, unchanged.
//
// Work queued behind the events (a call's answer to the page) runs once every event queued
// before it has been handed over, so the page still sees a command's events before its answer.
//
// Main thread only.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace sorelvian {

class EventOutbox {
 public:
  // Hands one part to the page; the page's having run it is reported by part_done().
  using Send = std::function<void(std::string part)>;

  EventOutbox(std::size_t part_bytes, Send send)
      : part_bytes_(part_bytes), send_(std::move(send)) {}

  // Queues events (delivery entries, shared by every window's outbox) and hands over what it
  // may at once.
  void add_events(const std::vector<std::shared_ptr<const std::string>>& entries);

  // Runs the work once the events queued so far have been handed over: at once when none waits.
  void after_events(std::function<void()> work);

  // The page has run the part handed over last; the next may go.
  void part_done();

 private:
  using Item = std::variant<std::shared_ptr<const std::string>, std::function<void()>>;

  void pump();
  std::string take_part();

  std::size_t part_bytes_;
  Send send_;
  std::deque<Item> waiting_;
  bool in_flight_ = false;
  bool pumping_ = false;
};

}  // namespace sorelvian
