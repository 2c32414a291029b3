#pragma once

// Running the speech engine's tasks from a test and watching what they tell the page.

#include <cstdlib>
#include <future>
#include <vector>

#include <nlohmann/json.hpp>

#include "eventually.h"
#include "test_app.h"

namespace sorelvian::testing {

// Runs a task on the application's runtime and waits for its result.
template <class T>
T run_task(const AppHandle& app, Task<T> task) {
  std::promise<T> promise;
  auto result = promise.get_future();
  app.runtime().spawn([](Task<T> inner, std::promise<T>& out) -> Task<void> {
    out.set_value(co_await std::move(inner));
  }(std::move(task), promise));
  return result.get();
}

inline void run_task(const AppHandle& app, Task<void> task) {
  std::promise<void> promise;
  auto done = promise.get_future();
  app.runtime().spawn([](Task<void> inner, std::promise<void>& out) -> Task<void> {
    co_await std::move(inner);
    out.set_value();
  }(std::move(task), promise));
  done.get();
}

// The payloads of the `tts-lifecycle` events sent so far.
inline std::vector<nlohmann::json> lifecycle_events(const TestApp& app) {
  std::vector<nlohmann::json> out;
  for (const auto& event : app.events())
    if (event.name == "tts-lifecycle") out.push_back(event.payload);
  return out;
}

// The program started in a temporary home with no runtime to find, once its auto-start task
// has announced that set-up is needed; tests then start servers themselves.
class SettledApp {
 public:
  SettledApp() : app_(make()) {
    eventually([&] { return !lifecycle_events(*app_).empty(); });
    settled_ = lifecycle_events(*app_).size();
  }
  TestApp& operator*() { return *app_; }
  TestApp* operator->() { return app_.get(); }
  // The lifecycle events after the auto-start's own.
  std::vector<nlohmann::json> events() const {
    auto all = lifecycle_events(*app_);
    return {all.begin() + static_cast<std::ptrdiff_t>(settled_), all.end()};
  }

 private:
  static std::unique_ptr<TestApp> make() {
    ::unsetenv("QUELTO_PYTHON");
    return std::make_unique<TestApp>();
  }
  std::unique_ptr<TestApp> app_;
  std::size_t settled_ = 0;
};

}  // namespace sorelvian::testing
