#pragma once

// An application handle for running speech command bodies without a shell: the events they
// emit are recorded, and the token and HTTP client are registered as at start-up.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/shared_state.h"
#include "speech/jobs/job_runs.h"
#include "support/http_client.h"

namespace sorelvian::testing {

class RecordingShell : public ShellPort {
 public:
  void post_to_main(std::function<void()> work) override { work(); }
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({{"name", event}, {"payload", payload}});
  }
  WindowControl* window(std::string_view) override { return nullptr; }

  // Each event as {"name": ..., "payload": ...}.
  std::vector<nlohmann::json> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> events_;
};

inline constexpr const char* kTestToken =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class SpeechApp {
 public:
  SpeechApp() : context_(std::make_shared<AppContext>()) {
    context_->identifier = "com.sorelvian.test";
    context_->shell = &shell_;
    (void)context_->state.manage(std::make_shared<ServerToken>(ServerToken{kTestToken}));
    (void)context_->state.manage(std::make_shared<HttpClient>(HttpClient::create().value()));
    (void)context_->state.manage(std::make_shared<JobRuns>());
  }

  AppHandle handle() const { return AppHandle(context_); }
  std::vector<nlohmann::json> events() const { return shell_.events(); }
  // The payloads of the events with this name.
  std::vector<nlohmann::json> payloads(const std::string& name) const {
    std::vector<nlohmann::json> out;
    for (const auto& event : shell_.events())
      if (event["name"] == name) out.push_back(event["payload"]);
    return out;
  }

 private:
  RecordingShell shell_;
  std::shared_ptr<AppContext> context_;
};

}  // namespace sorelvian::testing
