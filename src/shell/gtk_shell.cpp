#include "shell/gtk_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>

#include "platform/known_folders.h"
#include "shell/assets/asset_server.h"
#include "shell/assets/page_source.h"
#include "shell/automation_session.h"
#include "shell/bridge_script.h"
#include "shell/core_operations.h"
#include "shell/dialog_plugin.h"
#include "shell/event_batch.h"
#include "shell/instance.h"
#include "shell/main_queue.h"
#include "shell/page_call_envelope.h"
#include "shell/page_reply.h"
#include "shell/page_scheme.h"
#include "shell/process_plugin.h"
#include "shell/shell_window.h"
#include "shell/updater_plugin.h"
#include "shell/window_plugin.h"
#include "shell/window_signals.h"
#include "shell/window_state.h"
#include "updater/manifest_location.h"

namespace sorelvian {
namespace {

using nlohmann::json;

// The most of the events that a page is handed and has not run yet: it parses each part in one
// go, so a burst of large events (a normalised chunk carries the whole text so far) reaches it
// a few at a time, with its timers and frames run between parts, while small events go as they
// come.
constexpr std::size_t kEventBytesWithPage = std::size_t{1} << 20;

class GtkOperations : public ShellOperations {
 public:
  explicit GtkOperations(GtkShell::Impl& shell) : shell_(shell) {}
  bool run(const ShellOperation& operation, const std::string& window_label,
           const CallPayload& payload, Responder& respond) override;

 private:
  GtkShell::Impl& shell_;
};

}  // namespace

struct GtkShell::Impl final : WindowHost {
  GtkShellOptions options;
  std::vector<PluginRegistration> plugins;
  ShellHooks hooks;
  const AppConfig* config = nullptr;

  std::unique_ptr<AssetServer> assets;
  std::unique_ptr<PageSource> page;
  std::unique_ptr<ShellGrant> grant;
  std::unique_ptr<UpdaterPlugin> updater;
  // Work posted to the main thread; run together from one idle callback.
  MainQueue posted;
  // Events waiting for the main thread; taken there together into every window's outbox.
  EventBatch events;
  GtkOperations operations{*this};
  WebKitWebContext* context = nullptr;
  // Registered on the session bus only to be reached there by a second start (never owning a
  // bus name: shell/instance.h); its activation presents the main window.
  GtkApplication* application = nullptr;
  std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows;
  // What a WebDriver session is handed, when the program runs under automation.
  std::optional<AutomationTarget> automation;

  // The window-state plug-in: its file, and the states to save at exit.
  std::optional<std::filesystem::path> state_file;
  WindowStates states;

  explicit Impl(GtkShellOptions given) : options(std::move(given)) {}

  bool has_plugin(PluginKind kind) const {
    return std::any_of(plugins.begin(), plugins.end(),
                       [&](const PluginRegistration& plugin) { return plugin.kind == kind; });
  }

  // From the main thread the work must not run at once either: it waits until the current
  // call has returned, as the drain is an idle callback of its own.
  void post(std::function<void()> work) {
    if (!posted.add(std::move(work))) return;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          for (auto& work : static_cast<Impl*>(data)->posted.take()) work();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }

  void window_event(const std::string& label, WindowEventKind kind) override {
    if (hooks.window_event) hooks.window_event({label, kind});
  }

  void request_close(const std::string& label) override {
    post([this, label] { close_window(label); });
  }

  ShellWindow* find(std::string_view label) {
    auto found = windows.find(label);
    return found == windows.end() ? nullptr : found->second.get();
  }

  void capture_state(ShellWindow& window) {
    window.state.visible = gtk_widget_get_visible(GTK_WIDGET(window.window));
    window.state.decorated = gtk_window_get_decorated(window.window);
    states[window.label] = window.state;
  }

  void save_states() {
    if (!state_file) return;
    for (auto& [label, window] : windows) capture_state(*window);
    if (auto saved = write_window_states(*state_file, states); !saved)
      std::fprintf(stderr, "[shell] window state not saved: %s\n", saved.error().c_str());
  }

  // The one close path: the system's close, the page's close and the end of an automation
  // session all come here. The handler runs first and cannot keep the window open.
  void close_window(const std::string& label) {
    ShellWindow* window = find(label);
    if (!window || window->closing) return;
    window->closing = true;
    window_event(label, WindowEventKind::CloseRequested);
    if (state_file) capture_state(*window);
    gtk_widget_destroy(GTK_WIDGET(window->window));
    window_event(label, WindowEventKind::Destroyed);
    windows.erase(label);
    if (windows.empty()) gtk_main_quit();
  }

  // Every window through the one close path, as when the user closes them.
  void close_all_windows() {
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows) labels.push_back(label);
    for (const auto& label : labels) close_window(label);
  }

  void register_application(const std::string& identifier);
  void create_window(const WindowConfig& config);
  void restore_and_show(ShellWindow& window, const WindowConfig& config);
  void on_bridge_message(ShellWindow& window, JSCValue* message,
                         WebKitScriptMessageReply* reply) override;
  void send_event_part(WebKitWebView* view, const std::string& part);
};

namespace {

using Impl = GtkShell::Impl;

bool GtkOperations::run(const ShellOperation& operation, const std::string& window_label,
                        const CallPayload& payload, Responder& respond) {
  ShellWindow* window = shell_.find(window_label);
  if (!window) return false;
  const json args =
      std::holds_alternative<json>(payload) ? std::get<json>(payload) : json::object();
  const std::string& plugin = operation.plugin;
  const std::string& name = operation.name;

  if (auto answer = run_core_operation(*shell_.config, operation)) {
    respond(std::move(*answer));
    return true;
  }
  if (plugin == "window") {
    auto close = [impl = &shell_, window_label] { impl->request_close(window_label); };
    return run_window_operation(window->window, name, close, respond);
  }
  // The plug-ins' operations exist only when the program has registered the plug-in.
  if (plugin == "dialog")
    return shell_.has_plugin(PluginKind::Dialogs) &&
           run_dialog_operation(window->window, name, args, shell_.config->product_name, respond);
  if (plugin == "process")
    return shell_.has_plugin(PluginKind::Process) &&
           run_process_operation(
               name, shell_.options.program, shell_.options.command_line,
               [impl = &shell_] { impl->save_states(); }, respond);
  if (plugin == "updater") return shell_.updater && shell_.updater->run(name, args, respond);
  return false;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  serve_page_request(request, *impl->page);
}

// A second start asked for the window: the first window comes forward, also from minimised.
void on_activate(GApplication*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->windows.empty()) return;
  gtk_window_present(impl->windows.begin()->second->window);
}

}  // namespace

void Impl::on_bridge_message(ShellWindow& window, JSCValue* message,
                             WebKitScriptMessageReply* reply) {
  auto answer = std::make_shared<PageReply>(reply, jsc_value_get_context(message));
  // Only the page's own origin may talk to the program.
  if (!on_page_origin(webkit_web_view_get_uri(window.view))) {
    answer->answer(fail("calls are accepted from the page's own origin only"));
    return;
  }
  if (!jsc_value_is_string(message)) {
    answer->answer(fail("a call must come through window.__shell"));
    return;
  }
  char* text = jsc_value_to_string(message);
  auto read = read_page_call_envelope(text);
  g_free(text);
  if (!read) {
    answer->answer(read.failure());
    return;
  }
  // The answer goes behind the events sent before it, which the page sees first.
  PageCall call{std::move(read->command), std::move(read->payload),
                [this, answer, label = window.label](CommandReply result) {
                  ShellWindow* from = find(label);
                  if (!from) return;
                  from->events->after_events(
                      [answer, result = std::move(result)] { answer->answer(result); });
                }};
  route_bridge_call(hooks, *grant, operations, window.label, kPageOriginName, std::move(call));
}

// The part goes to the page as the argument of the delivery's body; once the page has run it,
// its window's outbox counts it off (a window closed meanwhile has nothing left to send).
void Impl::send_event_part(WebKitWebView* view, const std::string& part) {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "events", "s", part.c_str());
  webkit_web_view_call_async_javascript_function(
      view, kEventDeliveryBody.data(), static_cast<gssize>(kEventDeliveryBody.size()),
      g_variant_dict_end(&args), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value) g_object_unref(value);
        g_clear_error(&error);
        for (auto& [label, window] : static_cast<Impl*>(data)->windows)
          if (G_OBJECT(window->view) == source) window->events->part_done();
      },
      this);
}

// Without the folder's lock no second start looks for the program, so there is nothing to
// announce.
void Impl::register_application(const std::string& identifier) {
  if (!options.instance) return;
  application = gtk_application_new(identifier.c_str(), kInstanceApplicationFlags);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), this);
  announce_instance(G_APPLICATION(application), *options.instance);
}

void Impl::create_window(const WindowConfig& config) {
  auto window = std::make_unique<ShellWindow>();
  window->label = config.label;
  window->host = this;
  window->state = SavedWindowState{0,
                                   0,
                                   config.width,
                                   config.height,
                                   config.maximized,
                                   config.visible,
                                   config.decorations,
                                   config.fullscreen};

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window->window = GTK_WINDOW(widget);
  gtk_window_set_title(window->window, config.title.c_str());
  gtk_window_set_default_size(window->window, static_cast<int>(config.width),
                              static_cast<int>(config.height));
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(config.min_width);
  hints.min_height = static_cast<int>(config.min_height);
  gtk_window_set_geometry_hints(window->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(window->window, config.decorations);
  gtk_window_set_resizable(window->window, config.resizable);
  gtk_window_set_deletable(window->window, config.closable);
  gtk_window_set_focus_on_map(window->window, config.focus);
  gtk_window_set_keep_above(window->window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(window->window, config.skip_taskbar);
  if (config.center) gtk_window_set_position(window->window, GTK_WIN_POS_CENTER);
  if (config.maximized) gtk_window_maximize(window->window);
  if (config.fullscreen) gtk_window_fullscreen(window->window);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string bridge = bridge_script(assets->origin());
  std::string allowed = std::string(kPageOrigin) + "/*";
  const char* allow_list[] = {allowed.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  connect_bridge_messages(content, *window);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, config.devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Drawn without hardware acceleration: the page is a plain document that gains nothing from
  // compositing, and where GL is software (llvmpipe) each frame of an animation composited the
  // whole window, with a web process at 17 to 19 % of a core while the page only pulsed a dot.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The page plays the audio it has just made without waiting for a click.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  window->view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
      settings, "website-policies", policies, "is-controlled-by-automation",
      static_cast<gboolean>(options.automation), nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(content);
  // Dark from the first frame, before the page has painted anything.
  GdkRGBA background{14 / 255.0, 15 / 255.0, 17 / 255.0, 1.0};
  webkit_web_view_set_background_color(window->view, &background);
  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(window->view));
  gtk_widget_show(GTK_WIDGET(window->view));

  connect_window_signals(*window);
  window->events.emplace(kEventBytesWithPage, [this, view = window->view](std::string part) {
    send_event_part(view, part);
  });

  std::string url = std::string(kPageOrigin) + "/" + config.url;
  webkit_web_view_load_uri(window->view, url.c_str());

  ShellWindow& created = *window;
  windows.emplace(config.label, std::move(window));
  restore_and_show(created, config);
}

// The window-state plug-in gives the window its saved state, and shows and focuses it when
// nothing was saved or the saved window was visible.
void Impl::restore_and_show(ShellWindow& window, const WindowConfig& config) {
  auto saved = state_file ? states.find(window.label) : states.end();
  if (saved == states.end()) {
    if (config.visible || has_plugin(PluginKind::WindowState)) {
      gtk_widget_show(GTK_WIDGET(window.window));
      gtk_window_present(window.window);
    }
    return;
  }
  const SavedWindowState& state = saved->second;
  GtkWindow* gtk = window.window;
  gtk_window_resize(gtk, static_cast<int>(state.width), static_cast<int>(state.height));
  window.state.width = state.width;
  window.state.height = state.height;
  // A position on a monitor that is gone would put the window out of reach.
  if (on_some_monitor(gtk_widget_get_display(GTK_WIDGET(gtk)), state)) {
    gtk_window_set_position(gtk, GTK_WIN_POS_NONE);
    gtk_window_move(gtk, state.x, state.y);
    window.state.x = state.x;
    window.state.y = state.y;
  }
  gtk_window_set_decorated(gtk, state.decorated);
  if (state.maximized) gtk_window_maximize(gtk);
  if (state.fullscreen) gtk_window_fullscreen(gtk);
  if (state.visible) {
    gtk_widget_show(GTK_WIDGET(gtk));
    gtk_window_present(gtk);
  }
}

GtkShell::GtkShell(GtkShellOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

GtkShell::~GtkShell() = default;

void GtkShell::add_plugin(PluginRegistration plugin) {
  impl_->plugins.push_back(std::move(plugin));
}

void GtkShell::install(ShellHooks hooks) {
  impl_->hooks = std::move(hooks);
}

Result<int> GtkShell::run(const AppConfig& config, const AppHandle& app) {
  Impl& impl = *impl_;
  impl.config = &config;
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  impl.register_application(config.identifier);

  // On Linux the application's data and configuration folders are the same roaming folder.
  std::vector<std::filesystem::path> scope;
  for (const auto& entry : config.security.asset_scope) {
    std::optional<std::filesystem::path> folder;
    if (entry == "$TEMP/**") {
      folder = temp_dir();
    } else if (entry == "$APPDATA/**" || entry == "$APPCONFIG/**") {
      folder = app.app_data_dir();
    } else if (entry == "$HOME/**") {
      folder = home_dir();
    } else {
      return fail("unknown asset scope entry " + entry);
    }
    if (folder) scope.push_back(*folder);
  }
  auto assets = AssetServer::start({AssetScope(scope), kPageOrigin});
  if (!assets) return assets.failure();
  impl.assets = std::move(*assets);
  impl.page =
      std::make_unique<PageSource>(config.page_files, config.security.csp, impl.assets->host());
  impl.grant = std::make_unique<ShellGrant>(config.grant);
  if (impl.has_plugin(PluginKind::Updater)) {
    UpdaterConfig source = manifest_location(config.updater);
    Result<InstallTarget> install = fail("the running program's install folder is not known");
    if (!impl.options.program.empty())
      install = InstallTarget{impl.options.program.parent_path(),
                              impl.options.program.filename().string()};
    impl.updater = std::make_unique<UpdaterPlugin>(
        app, UpdaterSettings{source.endpoints, source.pubkey, config.version}, std::move(install));
  }

  auto plugin = std::find_if(impl.plugins.begin(), impl.plugins.end(), [](const auto& entry) {
    return entry.kind == PluginKind::WindowState;
  });
  if (plugin != impl.plugins.end()) {
    if (auto folder = app.app_data_dir()) {
      impl.state_file = *folder / plugin->state_file;
      impl.states = read_window_states(*impl.state_file);
    }
  }

  impl.context = webkit_web_context_new();
  // The page and its files come from the program and the loopback server, and nothing of them
  // is asked for twice by way of a cache (the audio's addresses change at every rescan): the
  // web view keeps no memory or disk cache of resources and no page cache.
  webkit_web_context_set_cache_model(impl.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(impl.context, kPageScheme, on_scheme_request, &impl,
                                         nullptr);
  if (impl.options.automation) {
    impl.automation = AutomationTarget{
        config.product_name, config.version,
        [&impl] { return impl.windows.empty() ? nullptr : impl.windows.begin()->second->view; }};
    allow_automation(impl.context, *impl.automation);
  }

  for (const auto& window : config.windows) impl.create_window(window);
  if (impl.hooks.setup) impl.hooks.setup(app);

  // The end of the session, Ctrl+C in a terminal and `kill` ask the program to close, as the
  // window's own close does: ended by the signal, it would lose the window's state and leave
  // the running jobs unended. Handled on the main loop, where the close path runs.
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(
        signal_number,
        [](gpointer data) -> gboolean {
          static_cast<Impl*>(data)->close_all_windows();
          return G_SOURCE_CONTINUE;
        },
        &impl);

  gtk_main();

  impl.save_states();
  impl.updater.reset();
  impl.assets.reset();
  return 0;
}

void GtkShell::post_to_main(std::function<void()> work) {
  impl_->post(std::move(work));
}

void GtkShell::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  // Only the event that finds the batch empty asks for the main thread; later ones ride along.
  if (!impl_->events.add(event_delivery_entry(event, json_for_page(payload)))) return;
  impl_->post([impl = impl_.get()] {
    std::vector<std::shared_ptr<const std::string>> entries;
    for (std::string& entry : impl->events.take())
      entries.push_back(std::make_shared<const std::string>(std::move(entry)));
    for (auto& [label, window] : impl->windows) window->events->add_events(entries);
  });
}

WindowControl* GtkShell::window(std::string_view label) {
  ShellWindow* window = impl_->find(label);
  return window ? &window->control : nullptr;
}

}  // namespace sorelvian
