/*
 * Stands in for the windowed shell: run makes a HeadlessWindow for each configured window, calls
 * the setup hook, marks itself ready, then runs queued work on the calling thread until quit is
 * set and the queue is empty. Other threads feed that loop through post_to_main, call and
 * request_close, all under one mutex and woken by one condition variable, while emit only records
 * events for tests to read back.
 */
#include "headless_shell.h"

namespace sorelvian {

HeadlessWindow::HeadlessWindow(const WindowConfig& config, std::optional<MonitorInfo> monitor)
    : monitor_(monitor), width_(config.width), height_(config.height) {}

Result<void> HeadlessWindow::set_logical_size(std::uint32_t width, std::uint32_t height) {
  width_ = width;
  height_ = height;
  return {};
}

Result<void> HeadlessWindow::center() {
  centered_ = true;
  return {};
}

HeadlessShell::HeadlessShell(std::optional<MonitorInfo> monitor) : monitor_(monitor) {}

void HeadlessShell::add_plugin(PluginRegistration plugin) {
  plugins_.push_back(std::move(plugin));
}

void HeadlessShell::install(ShellHooks hooks) {
  hooks_ = std::move(hooks);
}

Result<int> HeadlessShell::run(const AppConfig& config, const AppHandle& app) {
  for (const auto& window : config.windows)
    windows_.emplace(window.label, std::make_unique<HeadlessWindow>(window, monitor_));
  // The hook runs before ready_ is set, so wait_until_ready returns only after it has returned.
  if (hooks_.setup) hooks_.setup(app);
  {
    std::lock_guard lock(mutex_);
    app_ = app;
    ready_ = true;
  }
  wake_.notify_all();
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return quit_ || !queue_.empty(); });
      // An empty queue here means quit_ woke the loop; work already queued still runs first, since
      // the wait ends while items remain.
      if (queue_.empty()) break;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Run outside the lock, so work can post more work or emit, both of which take the same mutex.
    work();
  }
  return 0;
}

void HeadlessShell::post_to_main(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  wake_.notify_all();
}

void HeadlessShell::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({event, nlohmann::json(payload), payload.dump()});
}

WindowControl* HeadlessShell::window(std::string_view label) {
  return headless_window(std::string(label));
}

HeadlessWindow* HeadlessShell::headless_window(const std::string& label) {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

void HeadlessShell::call(PageCall call) {
  post_to_main(
      [this, call = std::move(call)]() mutable { route_page_call(hooks_, std::move(call)); });
}

void HeadlessShell::request_close(const std::string& label) {
  post_to_main([this, label] {
    if (hooks_.window_event) hooks_.window_event({label, WindowEventKind::CloseRequested});
    // windows_ is only touched on the loop thread, so only quit_ needs the lock; closing the last
    // window ends run once queued work is done.
    windows_.erase(label);
    if (windows_.empty()) {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
  });
}

void HeadlessShell::wait_until_ready() {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [&] { return ready_; });
}

std::optional<AppHandle> HeadlessShell::app() const {
  std::lock_guard lock(mutex_);
  return app_;
}

std::vector<EmittedEvent> HeadlessShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

}  // namespace sorelvian
