/*
 * Turns configuration JSON text into an AppConfig by reading each section (identity, windows,
 * security, grant and updater) through take, which throws when a key is missing or its value has
 * the wrong type. parse_app_config catches every nlohmann json exception, whether from parsing or
 * from lookup, and returns it as a failure with a fixed prefix, so callers get a Result instead of
 * an exception. page_files is not set here.
 */
#include "core/app_config.h"

#include <nlohmann/json.hpp>

namespace sorelvian {
namespace {

using nlohmann::json;

// Every key of the layout is required: a configuration that lacks one was edited wrongly,
// and building it must fail instead of running with a guess.
template <class T>
T take(const json& object, const char* key) {
  // at() throws when the key is absent, and get<T>() throws when the value's JSON type does not
  // convert; for example, a width written as the string "800" fails instead of being read as a
  // number.
  return object.at(key).get<T>();
}

// Every field is read from the text, so the defaults in WindowConfig, such as url "index.html",
// never reach a parsed window; a window that lacks "devtools" makes the whole parse fail.
WindowConfig read_window(const json& window) {
  WindowConfig config;
  config.label = take<std::string>(window, "label");
  config.url = take<std::string>(window, "url");
  config.title = take<std::string>(window, "title");
  config.width = take<std::uint32_t>(window, "width");
  config.height = take<std::uint32_t>(window, "height");
  config.min_width = take<std::uint32_t>(window, "minWidth");
  config.min_height = take<std::uint32_t>(window, "minHeight");
  config.center = take<bool>(window, "center");
  config.visible = take<bool>(window, "visible");
  config.decorations = take<bool>(window, "decorations");
  config.resizable = take<bool>(window, "resizable");
  config.closable = take<bool>(window, "closable");
  config.focus = take<bool>(window, "focus");
  config.fullscreen = take<bool>(window, "fullscreen");
  config.maximized = take<bool>(window, "maximized");
  config.always_on_top = take<bool>(window, "alwaysOnTop");
  config.skip_taskbar = take<bool>(window, "skipTaskbar");
  config.devtools = take<bool>(window, "devtools");
  return config;
}

}  // namespace

Result<AppConfig> parse_app_config(std::string_view json_text) {
  try {
    json root = json::parse(json_text);
    AppConfig config;
    const json& identity = root.at("identity");
    config.product_name = take<std::string>(identity, "productName");
    config.version = take<std::string>(identity, "version");
    config.identifier = take<std::string>(identity, "identifier");
    config.description = take<std::string>(identity, "description");
    // Windows keep the order they have in the array; an empty array gives a configuration with no
    // windows and no failure.
    for (const json& window : root.at("windows")) config.windows.push_back(read_window(window));

    const json& security = root.at("security");
    config.security.csp = take<std::vector<std::string>>(security, "csp");
    config.security.asset_scope = take<std::vector<std::string>>(security, "assetScope");

    const json& grant = root.at("grant");
    config.grant.windows = take<std::vector<std::string>>(grant, "windows");
    config.grant.origins = take<std::vector<std::string>>(grant, "origins");
    config.grant.allow = take<std::vector<std::string>>(grant, "allow");

    const json& updater = root.at("updater");
    config.updater.endpoints = take<std::vector<std::string>>(updater, "endpoints");
    config.updater.pubkey = take<std::string>(updater, "pubkey");
    return config;
  } catch (const json::exception& error) {
    // The library's message is kept after the prefix, so the failure names the parse error or the
    // key that was not found.
    return fail(std::string("invalid application configuration: ") + error.what());
  }
}

}  // namespace sorelvian
