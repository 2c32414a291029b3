// The floor of the window benchmarks: a bare GTK window with one web view and the least a
// page needs to talk to its native side, so the benchmarks can set the program beside what
// the toolkit alone costs on the same machine. The page's calls cross as JSON text like the
// program's and are answered with null at once; events reach the page through one script
// evaluation each, handed to the main loop from another thread as the program's are. Like the
// program's, its web view draws without hardware acceleration.
//
//   [FLOOR_WINDOW_PAGE=DIR] floor_window [--automation] [--touch FILE]
//     --automation  lets WebKitWebDriver drive the window (round trips and events);
//     --touch FILE  opens FILE at the first call, as the program reads its settings file when
//                   the page's first command arrives (the start benchmark watches for it).
//   FLOOR_WINDOW_PAGE shows the page built in DIR (the program's own, web/dist) instead of the
//   bare one, served from a scheme of its own: a floor whose page weighs what the program's
//   does, with none of the program's commands behind it. (An environment variable, as
//   WebKitWebDriver passes the program no arguments but its own.)
//   The call "bench_emit" with {"count": n, "payload": {...}} sends n "tts-progress" events.

#include <fcntl.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

namespace {

constexpr const char* kHandler = "__shell";

constexpr const char* kBridge = R"js((() => {
  const handler = window.webkit.messageHandlers.__shell;
  const listeners = new Map();
  const invoke = (cmd, args = {}) =>
    Promise.resolve(handler.postMessage(JSON.stringify({ cmd, args }))).then((a) => JSON.parse(a));
  const listen = (event, callback) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(callback);
    return Promise.resolve(() => listeners.get(event).delete(callback));
  };
  const emit = (event, payload) => {
    for (const callback of [...(listeners.get(event) || [])]) callback({ event, payload });
  };
  window.__shell = { invoke, listen, assetUrl: (path) => "about:blank#" + path };
  window.__shellEmit = emit;
})();)js";

constexpr const char* kPage = R"html(<!doctype html><html><head><meta charset="utf-8">
<title>floor</title></head><body><p>floor</p>
<script>window.__shell.invoke("load_settings");</script></body></html>)html";

struct Floor {
  WebKitWebView* view = nullptr;
  const char* touch = nullptr;
  bool touched = false;
  std::string page;  // the folder of a built page, or empty for the bare one
};

const char* mime_type(const std::string& path) {
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html"},   {".js", "text/javascript"},   {".css", "text/css"},
      {".woff2", "font/woff2"}, {".woff", "font/woff"},       {".svg", "image/svg+xml"},
      {".png", "image/png"},    {".json", "application/json"}};
  for (const auto& [ending, type] : types)
    if (path.size() >= std::strlen(ending) && path.ends_with(ending)) return type;
  return "application/octet-stream";
}

// The built page's files, from the folder given; "/" is its index.html.
void serve_page_file(WebKitURISchemeRequest* request, gpointer data) {
  const auto* floor = static_cast<Floor*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* contents = nullptr;
  gsize length = 0;
  const std::string file = floor->page + path;
  if (path.find("..") != std::string::npos ||
      !g_file_get_contents(file.c_str(), &contents, &length, nullptr)) {
    GError* error = g_error_new_literal(G_FILE_ERROR, G_FILE_ERROR_NOENT, path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, gssize(length), g_free);
  webkit_uri_scheme_request_finish(request, stream, gint64(length), mime_type(path));
  g_object_unref(stream);
}

void send_events(WebKitWebView* view, int count, const std::string& payload) {
  std::string script = "window.__shellEmit(\"tts-progress\"," + payload + ")";
  std::thread([view, count, script] {
    for (int i = 0; i < count; ++i) {
      auto* boxed = new std::pair<WebKitWebView*, std::string>(view, script);
      g_main_context_invoke_full(
          nullptr, G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            auto* work = static_cast<std::pair<WebKitWebView*, std::string>*>(data);
            webkit_web_view_evaluate_javascript(work->first, work->second.c_str(), -1, nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
            return G_SOURCE_REMOVE;
          },
          boxed,
          [](gpointer data) { delete static_cast<std::pair<WebKitWebView*, std::string>*>(data); });
    }
  }).detach();
}

gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                 gpointer data) {
  auto* floor = static_cast<Floor*>(data);
  if (floor->touch && !floor->touched) {
    floor->touched = true;
    int fd = ::open(floor->touch, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  char* text = jsc_value_to_string(message);
  auto call = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (call.is_object() && call.value("cmd", "") == "bench_emit") {
    const auto& args = call["args"];
    send_events(floor->view, args.value("count", 0),
                args.value("payload", nlohmann::json()).dump());
  }
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "null");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Floor*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  Floor floor;
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;
    if (std::strcmp(argv[i], "--touch") == 0 && i + 1 < argc) floor.touch = argv[++i];
  }
  if (const char* page = std::getenv("FLOOR_WINDOW_PAGE")) floor.page = page;

  WebKitWebContext* context = webkit_web_context_new();
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &floor);
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  std::string signal = std::string("script-message-with-reply-received::") + kHandler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_call), &floor);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler,
                                                                         nullptr);
  // Drawn as the program's window is, without hardware acceleration (no compositing), so that
  // each figure compares the same kind of web view.
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  floor.view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
      settings, "is-controlled-by-automation", static_cast<gboolean>(automation), nullptr));
  g_object_unref(settings);
  g_object_unref(content);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(floor.view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (floor.page.empty()) {
    webkit_web_view_load_html(floor.view, kPage, "http://localhost/");
  } else {
    webkit_web_context_register_uri_scheme(context, "floor", serve_page_file, &floor, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), "floor");
    webkit_web_view_load_uri(floor.view, "floor://localhost/");
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
