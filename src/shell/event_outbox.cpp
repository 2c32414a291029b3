#include "shell/event_outbox.h"

namespace sorelvian {

namespace {

using Entry = std::shared_ptr<const std::string>;

}  // namespace

void EventOutbox::add_events(const std::vector<Entry>& entries) {
  waiting_.insert(waiting_.end(), entries.begin(), entries.end());
  pump();
}

void EventOutbox::after_events(std::function<void()> work) {
  waiting_.emplace_back(std::move(work));
  pump();
}

void EventOutbox::part_done() {
  in_flight_ = false;
  pump();
}

// Work at the front runs; an event at the front goes with the events behind it in one part,
// unless a part is with the page. A part's events reach the page before anything sent after
// them, so the work behind a part runs as soon as the part is handed over.
void EventOutbox::pump() {
  // Work or a send that comes back here leaves the rest to the loop already running.
  if (pumping_) return;
  pumping_ = true;
  while (!waiting_.empty()) {
    if (auto* work = std::get_if<std::function<void()>>(&waiting_.front())) {
      auto run = std::move(*work);
      waiting_.pop_front();
      run();
      continue;
    }
    if (in_flight_) break;
    in_flight_ = true;
    send_(take_part());
  }
  pumping_ = false;
}

// The events at the front, up to the budget (the first whatever its size), as one JSON list.
std::string EventOutbox::take_part() {
  std::string part = "[";
  while (!waiting_.empty()) {
    const auto* entry = std::get_if<Entry>(&waiting_.front());
    if (!entry) break;
    const std::string& text = **entry;
    if (part.size() > 1 && part.size() + text.size() + 2 > part_bytes_) break;
    if (part.size() > 1) part += ',';
    part += text;
    waiting_.pop_front();
  }
  part += ']';
  return part;
}

}  // namespace sorelvian
