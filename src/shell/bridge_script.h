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

// The script that delivers one event to the page's listeners.
std::string event_delivery_script(std::string_view event, std::string_view payload_json);

}  // namespace sorelvian
