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
  if (with_page_.empty()) return;
  bytes_with_page_ -= with_page_.front();
  with_page_.pop_front();
  pump();
}

// Work at the front runs; events at the front go as one part if it fits in what is left of the
// budget. A part's events reach the page before anything sent after them, so the work behind a
// part runs as soon as the part is handed over.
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
    std::string part = take_part(bytes_with_page_ < budget_ ? budget_ - bytes_with_page_ : 0);
    if (part.empty()) break;
    with_page_.push_back(part.size());
    bytes_with_page_ += part.size();
    send_(std::move(part));
  }
  pumping_ = false;
}

// The events at the front as one JSON list of at most `room` bytes; with nothing with the
// page, the first event goes whatever its size. "" when not even that may go.
std::string EventOutbox::take_part(std::size_t room) {
  std::string part = "[";
  while (!waiting_.empty()) {
    const auto* entry = std::get_if<Entry>(&waiting_.front());
    if (!entry) break;
    const std::string& text = **entry;
    const bool first = part.size() == 1;
    const bool fits = part.size() + (first ? 0 : 1) + text.size() + 1 <= room;
    if (!fits && !(first && with_page_.empty())) break;
    if (!first) part += ',';
    part += text;
    waiting_.pop_front();
  }
  if (part.size() == 1) return "";
  part += ']';
  return part;
}

}  // namespace sorelvian
