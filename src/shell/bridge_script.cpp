/*
 * Builds the page-side bridge script by writing the asset origin into a fixed template as a string
 * literal, and formats single events as [name, payload] pairs. The script installs a frozen
 * window.__shell once per page. Its invoke posts a JSON call to the __shell handler and parses the
 * JSON answer. Its listen keeps callbacks per event under increasing ids. __shellEmit calls those
 * callbacks in the order they were added.
 */
#include "shell/bridge_script.h"

#include <nlohmann/json.hpp>

namespace sorelvian {
namespace {

// JSON string text also serves as a JavaScript string literal, with quotes and control characters
// escaped; invalid UTF-8 is replaced instead of throwing.
std::string js_string(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The script stops early when the bridge is already installed or the message handler is absent, so
// a second run, or a run in a view without the handler, changes nothing.
constexpr std::string_view kScript = R"js((() => {
  "use strict";
  if (window.__shell) return;
  const handler = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.__shell;
  if (!handler) return;
  const assetOrigin = @ASSET_ORIGIN@;
  const listeners = new Map();
  let nextId = 1;

  // The shell answers a failure as an Error; the page gets the failure's plain text.
  const plainText = (error) =>
    error instanceof Error ? error.message : typeof error === "string" ? error : String(error);

  // Calls and answers cross as JSON text: WebKit's own conversion of objects would lose the
  // order of a record's fields. Raw bytes travel as a list of numbers.
  const encode = (cmd, args) => {
    if (args instanceof ArrayBuffer)
      return JSON.stringify({ cmd, bytes: Array.from(new Uint8Array(args)) });
    if (ArrayBuffer.isView(args)) {
      const bytes = new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      return JSON.stringify({ cmd, bytes: Array.from(bytes) });
    }
    return JSON.stringify({ cmd, args: args === undefined ? {} : args });
  };

  const invoke = (cmd, args = {}) => {
    try {
      return Promise.resolve(handler.postMessage(encode(String(cmd), args))).then(
        (answer) => JSON.parse(answer),
        (error) => {
          throw plainText(error);
        });
    } catch (error) {
      return Promise.reject(plainText(error));
    }
  };

  const listen = (event, callback) => {
    const id = nextId++;
    let forEvent = listeners.get(event);
    if (!forEvent) {
      forEvent = new Map();
      listeners.set(event, forEvent);
    }
    forEvent.set(id, callback);
    return Promise.resolve(() => {
      forEvent.delete(id);
    });
  };

  const assetUrl = (path) => assetOrigin + "/" + encodeURIComponent(path);

  const emit = (event, payload) => {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    for (const [id, callback] of [...forEvent]) {
      // One failing listener does not keep the event from the others.
      try {
        callback({ event, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  };

  Object.defineProperty(window, "__shell", {
    value: Object.freeze({ invoke, listen, assetUrl }),
  });
  Object.defineProperty(window, "__shellEmit", { value: emit });
})();
)js";

}  // namespace

std::string bridge_script(std::string_view asset_origin) {
  std::string script(kScript);
  constexpr std::string_view kPlaceholder = "@ASSET_ORIGIN@";
  // Only the first placeholder is replaced; the template holds exactly one.
  script.replace(script.find(kPlaceholder), kPlaceholder.size(), js_string(asset_origin));
  return script;
}

// The payload goes in as it is, so it must already be JSON text; for example, event "tick" with
// payload {"n":1} gives ["tick",{"n":1}].
std::string event_delivery_entry(std::string_view event, std::string_view payload_json) {
  return "[" + js_string(event) + "," + std::string(payload_json) + "]";
}

}  // namespace sorelvian
