/*
 * Runs the page's dialog operations with GTK: native file choosers for opening and saving, and a
 * message dialog. Each show_ function checks its arguments first and answers the first type error
 * at once, without opening anything. It then builds the dialog and ties a heap record holding the
 * responder to the dialog's "response" signal. The response handler answers the page and frees
 * both the record and the chooser or dialog.
 */
#include "shell/dialog_plugin.h"

#include <filesystem>
#include <optional>

namespace sorelvian {
namespace {

using nlohmann::json;

// A member that may be absent or null; present, it must be of its kind.
template <class T>
Result<std::optional<T>> member(const json& object, const char* key, json::value_t kind,
                                const char* kind_name) {
  // A non-object, such as null or an array of options, reads as every member absent, so every
  // option falls back to its default.
  if (!object.is_object() || !object.contains(key) || object[key].is_null())
    return std::optional<T>{};
  const json& value = object[key];
  // Kinds are not converted: for example, "multiple": "true" fails instead of counting as true.
  if (value.type() != kind)
    return fail(std::string("invalid dialog arguments: `") + key + "` must be " + kind_name);
  return std::optional<T>(value.get<T>());
}

// Lives on the heap from show_chooser until on_chooser_response deletes it, together with the
// chooser reference it holds.
struct ChooserDialog {
  GtkFileChooserNative* chooser;
  bool multiple;
  Responder respond;
};

// Malformed filters and non-string extensions are skipped rather than failing; each extension
// becomes a glob, so ["mp3","wav"] gives "*.mp3" and "*.wav" in one filter.
void add_filters(GtkFileChooser* chooser, const json& filters) {
  if (!filters.is_array()) return;
  for (const json& entry : filters) {
    if (!entry.is_object() || !entry.contains("extensions") || !entry["extensions"].is_array())
      continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    if (entry.contains("name") && entry["name"].is_string())
      gtk_file_filter_set_name(filter, entry["name"].get<std::string>().c_str());
    for (const json& extension : entry["extensions"])
      if (extension.is_string())
        gtk_file_filter_add_pattern(filter, ("*." + extension.get<std::string>()).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void on_chooser_response(GtkNativeDialog*, gint response, gpointer data) {
  auto* dialog = static_cast<ChooserDialog*>(data);
  json answer = nullptr;
  // Any response other than accept, such as cancelling or closing the window, answers null.
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog->chooser));
    json paths = json::array();
    for (GSList* item = files; item; item = item->next) {
      // Each name is copied into the JSON before its GLib string is freed.
      paths.push_back(static_cast<const char*>(item->data));
      g_free(item->data);
    }
    g_slist_free(files);
    // With multiple, the answer is a list even for a single path; otherwise it is the first path,
    // or null when there is none.
    if (dialog->multiple) {
      answer = paths;
    } else if (!paths.empty()) {
      answer = paths.front();
    }
  }
  dialog->respond(answer);
  // Releases the reference the chooser was created with, which kept it alive while it was shown.
  g_object_unref(dialog->chooser);
  delete dialog;
}

struct MessageBox {
  Responder respond;
};

void on_message_response(GtkDialog* widget, gint, gpointer data) {
  auto* box = static_cast<MessageBox*>(data);
  // Each button, and closing the window, answers null after the dialog is destroyed.
  gtk_widget_destroy(GTK_WIDGET(widget));
  box->respond(json(nullptr));
  delete box;
}

json options_of(const json& args) {
  // Arguments without options give an empty object, so every option reads as absent.
  return args.is_object() && args.contains("options") ? args["options"] : json::object();
}

// Shows the chooser modal to its window; answers once it is closed.
void show_chooser(GtkFileChooserNative* chooser, const json& options, bool multiple,
                  Responder respond) {
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  if (options.is_object() && options.contains("filters"))
    add_filters(GTK_FILE_CHOOSER(chooser), options["filters"]);
  // Ownership passes to the response handler, which answers once and deletes this record.
  auto* dialog = new ChooserDialog{chooser, multiple, std::move(respond)};
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), dialog);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

void show_open_dialog(GtkWindow* parent, const json& args, Responder respond) {
  json options = options_of(args);
  auto title = member<std::string>(options, "title", json::value_t::string, "a string");
  auto directory = member<bool>(options, "directory", json::value_t::boolean, "a boolean");
  auto multiple = member<bool>(options, "multiple", json::value_t::boolean, "a boolean");
  auto start = member<std::string>(options, "defaultPath", json::value_t::string, "a string");
  // The options are checked in a fixed order, and only the first bad one is reported.
  if (!title) return respond(title.failure());
  if (!directory) return respond(directory.failure());
  if (!multiple) return respond(multiple.failure());
  if (!start) return respond(start.failure());

  bool folders = directory->value_or(false);
  // The default heading follows the mode; for example, directory: true with no title gives "Select
  // Folder".
  std::string heading = title->value_or(folders ? "Select Folder" : "Open File");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      heading.c_str(), parent,
      folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Open",
      "_Cancel");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple->value_or(false));
  // An empty defaultPath counts as absent.
  if (*start && !(*start)->empty()) {
    std::error_code error;
    std::filesystem::path path = **start;
    // A failed filesystem query counts as false, so an unreadable or missing path leaves the
    // chooser at its own starting place.
    if (std::filesystem::is_directory(path, error)) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), path.c_str());
    } else if (std::filesystem::exists(path, error)) {
      // An existing file starts out selected.
      gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), path.c_str());
    }
  }
  show_chooser(chooser, options, multiple->value_or(false), std::move(respond));
}

void show_save_dialog(GtkWindow* parent, const json& args, Responder respond) {
  json options = options_of(args);
  auto title = member<std::string>(options, "title", json::value_t::string, "a string");
  auto start = member<std::string>(options, "defaultPath", json::value_t::string, "a string");
  if (!title) return respond(title.failure());
  if (!start) return respond(start.failure());

  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title->value_or("Save File").c_str(), parent,
                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  // Asks the user before an existing file is replaced, so the page receives a path already
  // confirmed.
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  if (*start && !(*start)->empty()) {
    // A folder to start in, or a file name, with or without the folder it goes to.
    std::error_code error;
    std::filesystem::path path = **start;
    if (std::filesystem::is_directory(path, error)) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), path.c_str());
    } else {
      // For example, "/music/mix.wav" with /music present starts in /music with the name
      // "mix.wav"; with /music missing, only the name is set.
      if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), error))
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), path.parent_path().c_str());
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), path.filename().c_str());
    }
  }
  // Saving always answers a single path or null, never a list.
  show_chooser(chooser, options, false, std::move(respond));
}

void show_message_box(GtkWindow* parent, const json& args, const std::string& default_title,
                      Responder respond) {
  auto text = member<std::string>(args, "message", json::value_t::string, "a string");
  auto title = member<std::string>(args, "title", json::value_t::string, "a string");
  auto kind = member<std::string>(args, "kind", json::value_t::string, "a string");
  if (!text) return respond(text.failure());
  // The message must be present and not null; an empty string passes.
  if (!*text) return respond(fail("invalid dialog arguments: `message` is required"));
  if (!title) return respond(title.failure());
  if (!kind) return respond(kind.failure());

  GtkMessageType type = GTK_MESSAGE_INFO;
  // Kind defaults to "info"; any other unknown value fails before a dialog is created.
  std::string kind_name = kind->value_or("info");
  if (kind_name == "warning") {
    type = GTK_MESSAGE_WARNING;
  } else if (kind_name == "error") {
    type = GTK_MESSAGE_ERROR;
  } else if (kind_name != "info") {
    return respond(
        fail("invalid dialog arguments: `kind` must be \"info\", \"warning\" or \"error\""));
  }
  GtkWidget* widget = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_OK, "%s", (*text)->c_str());
  gtk_window_set_title(GTK_WINDOW(widget), title->value_or(default_title).c_str());
  g_signal_connect(widget, "response", G_CALLBACK(on_message_response),
                   new MessageBox{std::move(respond)});
  gtk_widget_show(widget);
}

// Takes the responder by reference and moves from it only when the name matches, so on false the
// caller still holds it and can answer itself.
bool run_dialog_operation(GtkWindow* parent, const std::string& name, const json& args,
                          const std::string& product_name, Responder& respond) {
  if (name == "open") {
    show_open_dialog(parent, args, std::move(respond));
    return true;
  }
  if (name == "save") {
    show_save_dialog(parent, args, std::move(respond));
    return true;
  }
  if (name == "message") {
    show_message_box(parent, args, product_name, std::move(respond));
    return true;
  }
  return false;
}

}  // namespace sorelvian
