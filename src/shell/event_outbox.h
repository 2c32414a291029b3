#pragma once

// The events on their way to one window's page, handed over in parts, with at most a byte
// budget of them handed over and not yet run by the page. A part is the JSON list of whole
// events; a part goes as soon as it fits within what the page has left of the budget, and one
// part goes whatever its size when the page holds none. Small events thus go as they come;
// a burst of large ones reaches the page a budget at a time, the next once the page has run
// the last, so that the page's timers and frames get their turn between parts however many
// events wait. Every event is handed over once, in the order it came, unchanged.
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
  // Hands one part to the page; the page's having run it is reported by part_done(), in the
  // order the parts were handed over.
  using Send = std::function<void(std::string part)>;

  EventOutbox(std::size_t budget, Send send) : budget_(budget), send_(std::move(send)) {}

  // Queues events (delivery entries, shared by every window's outbox) and hands over what it
  // may at once.
  void add_events(const std::vector<std::shared_ptr<const std::string>>& entries);

  // Runs the work once the events queued so far have been handed over: at once when none waits.
  void after_events(std::function<void()> work);

  // The page has run the earliest part it was handed and had not run yet.
  void part_done();

 private:
  using Item = std::variant<std::shared_ptr<const std::string>, std::function<void()>>;

  void pump();
  std::string take_part(std::size_t room);

  std::size_t budget_;
  Send send_;
  std::deque<Item> waiting_;
  // The sizes of the parts with the page, earliest first, and their sum.
  std::deque<std::size_t> with_page_;
  std::size_t bytes_with_page_ = 0;
  bool pumping_ = false;
};

}  // namespace sorelvian
