#include "test_app.h"

#include <unistd.h>

#include <stdexcept>

#include "lib/run.h"

namespace sorelvian::testing {

TestApp::TestApp(std::optional<MonitorInfo> monitor)
    : runtime_(std::make_unique<Runtime>(4, 16)), shell_(monitor) {
  // The system's python3 would count as the speech server's runtime, and the auto-start would
  // then start the reference server beside the build on its fixed port in every test.
  home_.hide_from_path("python3");
  StartupEnvironment environment;
  environment.process_id = static_cast<std::uint32_t>(::getpid());
  loop_ = std::async(std::launch::async,
                     [this, environment] { return run_app(shell_, *runtime_, environment); });
  shell_.wait_until_ready();
  app_ = shell_.app();
}

TestApp::~TestApp() {
  close();
  runtime_.reset();
}

int TestApp::close() {
  if (closed_) return 0;
  closed_ = true;
  shell_.request_close("main");
  return loop_.get();
}

std::future<CommandReply> TestApp::invoke_async(const std::string& command, CallPayload payload) {
  auto promise = std::make_shared<std::promise<CommandReply>>();
  auto answer = promise->get_future();
  shell_.call(PageCall{command, std::move(payload), [promise](CommandReply reply) {
                         // What the page reads of a reply written as text.
                         if (reply)
                           if (auto text = json_text_of(*reply))
                             reply = nlohmann::ordered_json::parse(*text);
                         promise->set_value(std::move(reply));
                       }});
  return answer;
}

CommandReply TestApp::invoke(const std::string& command, nlohmann::json args) {
  return invoke_async(command, std::move(args)).get();
}

void save_output_folder(TestApp& app, const std::filesystem::path& output_dir) {
  auto saved = app.invoke(
      "save_settings",
      {{"settings",
        {{"autoPlay", true}, {"saveHistory", true}, {"outputDir", output_dir.string()}}}});
  if (!saved.ok()) throw std::runtime_error("save_settings failed: " + saved.error());
}

}  // namespace sorelvian::testing
