#pragma once

// The dialog plug-in: the system's own dialogs for the page, the file or folder picker, the
// file-save picker and the message box. Both are modal to the page's window and answer when the
// user has closed them. Main thread only.

#include <gtk/gtk.h>

#include <string>

#include <nlohmann/json.hpp>

#include "core/page_call.h"

namespace sorelvian {

// Runs the dialog operation `name` for the page of parent; false when there is none.
bool run_dialog_operation(GtkWindow* parent, const std::string& name, const nlohmann::json& args,
                          const std::string& product_name, Responder& respond);

// args: {options: {title, directory, multiple, defaultPath, filters: [{name, extensions}]}}.
// Answers the chosen path, a list of paths with `multiple`, or null when cancelled.
void show_open_dialog(GtkWindow* parent, const nlohmann::json& args, Responder respond);

// args: {options: {title, defaultPath, filters: [{name, extensions}]}}; defaultPath is a
// folder to start in or a file name, with or without its folder. Answers the chosen path, or
// null when cancelled; the system's chooser asks before an existing file is replaced.
void show_save_dialog(GtkWindow* parent, const nlohmann::json& args, Responder respond);

// args: {message, title, kind: "info" | "warning" | "error"}. Answers null once closed.
void show_message_box(GtkWindow* parent, const nlohmann::json& args,
                      const std::string& default_title, Responder respond);

}  // namespace sorelvian
