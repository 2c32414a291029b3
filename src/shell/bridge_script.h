#pragma once

// The page-side half of the bridge: the script the shell runs in the page before any of the
// page's own, which puts window.__shell (invoke, listen, assetUrl) in place and receives the
// program's events.

#include <string>
#include <string_view>

namespace sorelvian {

// The name of the script-message handler the bridge posts its calls to.
inline constexpr std::string_view kBridgeHandlerName = "__shell";

// The function the shell calls, with an event's name and payload, to deliver an event.
inline constexpr std::string_view kBridgeEmitFunction = "__shellEmit";

// The bridge script, with the asset server's origin ("http://127.0.0.1:PORT/SECRET") in it.
std::string bridge_script(std::string_view asset_origin);

// One event as an entry of a delivery's list (its name and payload as a JSON pair); the entries
// of a delivery, joined by commas inside brackets, form the JSON text it hands to the page.
std::string event_delivery_entry(std::string_view event, std::string_view payload_json);

// The body of the function the shell calls with that text as its argument `events` to deliver
// the events to the page's listeners in their order. Every delivery runs the same body, which
// the page's engine compiles once; the payloads come as data its collector takes back. (A
// script of their own per delivery left each payload's text in the page's memory for as long
// as the engine kept the compiled script.)
inline constexpr std::string_view kEventDeliveryBody =
    "const emit = window.__shellEmit;"
    "if (emit) for (const [event, payload] of JSON.parse(events)) emit(event, payload);";

}  // namespace sorelvian
