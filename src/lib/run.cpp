#include "lib/run.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "core/shared_state.h"
#include "lib/command_table.h"
#include "lib/generated_config.h"
#include "lib/server_token.h"
#include "lib/window_setup.h"
#include "platform/known_folders.h"
#include "shell/gtk_shell.h"
#include "shell/instance.h"
#include "shell/process_plugin.h"
#include "shell/window_state.h"
#include "speech/jobs/job_runs.h"

namespace sorelvian {
namespace {

constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

template <class T>
void manage_or_die(StateRegistry& registry, std::shared_ptr<T> value) {
  if (auto managed = registry.manage(std::move(value)); !managed) fatal(managed.error());
}

// The configuration is built on a thread of its own with a large stack, as the generated
// code of a bigger configuration needs it.
Result<AppConfig> build_config_on_thread() {
  struct Job {
    std::optional<Result<AppConfig>> outcome;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConfigThreadStack);
  pthread_t thread;
  int error = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        pthread_setname_np(pthread_self(), "build-config");
        static_cast<Job*>(data)->outcome = build_generated_config();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (error != 0)
    fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  pthread_join(thread, nullptr);
  return std::move(*job.outcome);
}

}  // namespace

int run_app(Shell& shell, Runtime& runtime, const StartupEnvironment& environment) {
  auto token = compute_server_token(environment.clock(), environment.process_id);

  auto http = HttpClient::create();
  if (!http) fatal("failed to build the HTTP client: " + http.error());

  // The sampler takes its first reading when created, then a second one at once.
  auto sys_info = std::make_shared<SysInfo>();
  sys_info->sampler.refresh_cpu_usage();

  auto context = std::make_shared<AppContext>();
  context->identifier = kAppIdentifier;
  context->runtime = &runtime;
  context->shell = &shell.port();
  AppHandle app(context);

  shell.add_plugin({PluginKind::WindowState, kWindowStateFile});
  shell.add_plugin({PluginKind::Dialogs, ""});
  shell.add_plugin({PluginKind::Updater, ""});
  shell.add_plugin({PluginKind::Process, ""});

  manage_or_die(context->state, std::make_shared<ServerToken>(ServerToken{token}));
  manage_or_die(context->state, std::make_shared<ServerHandle>());
  manage_or_die(context->state, std::make_shared<ServerStartClaim>());
  manage_or_die(context->state, std::make_shared<HttpClient>(*http));
  manage_or_die(context->state, sys_info);
  manage_or_die(context->state, std::make_shared<JobRuns>());

  ShellHooks hooks;
  hooks.dispatch = [app](PageCall& call) { return dispatch_command(call, app); };
  hooks.setup = [token, client = *http](const AppHandle& handle) {
    setup_app(handle, token, client);
  };
  hooks.window_event = [app](const WindowEvent& event) { handle_window_event(app, event); };
  shell.install(std::move(hooks));

  auto config = build_config_on_thread();
  if (!config) fatal("generated configuration failed during creation: " + config.error());

  auto exit_code = shell.run(*config, app);
  if (!exit_code) fatal("error while running the application: " + exit_code.error());
  return *exit_code;
}

void run() {
  // One program per user: a second start has the running one present its window and ends
  // before it sweeps, spawns or writes anything.
  InstanceClaim instance;
  if (auto folder = roaming_data_dir()) {
    instance = claim_instance(*folder / kAppIdentifier);
    if (instance.other_runs) {
      std::fflush(nullptr);
      std::_Exit(0);
    }
  }
  // The runtime outlives the loop; the process ends without waiting for its tasks.
  static Runtime runtime;
  // The process entry passes nothing on; the command line is read from the system.
  auto command_line = current_command_line();
  bool automation = std::find(command_line.begin() + std::min<std::size_t>(1, command_line.size()),
                              command_line.end(), "--automation") != command_line.end();
  // Read before anything could replace the install folder.
  auto program = running_program();
  GtkShell shell({.automation = automation,
                  .program = program ? *program : std::filesystem::path(),
                  .command_line = command_line,
                  .instance = std::move(instance.lock)});
  StartupEnvironment environment;
  environment.process_id = static_cast<std::uint32_t>(::getpid());
  int code = run_app(shell, runtime, environment);
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace sorelvian
