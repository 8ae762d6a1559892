/*
 * Shows GTK native file choosers and message dialogs for page requests, and answers the page
 * through its PageReply when the user responds. The reply is copied to the heap and given to the
 * "response" signal as user data. The handler takes it back into a unique_ptr, answers, and
 * releases the dialog. Open dialogs answer a list of paths, save dialogs one path and questions
 * true or false; a cancelled file dialog answers null. In automation mode file dialogs answer from
 * an environment path without showing anything.
 */
#include "dialogs.hpp"

#include <filesystem>
#include <memory>

namespace ombrelin::shell {

namespace {

using Json = nlohmann::ordered_json;

// The reply waits with the dialog until its one response.
struct PendingChooser {
  // Holds the reference gtk_file_chooser_native_new returned, until on_chooser_response drops it.
  GtkFileChooserNative* chooser;
  PageReply reply;
  bool many;  // answers a list rather than one path
};

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& wanted : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    for (const std::string& pattern : filter_patterns(wanted)) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Null when nothing was chosen, else the whole list or only its first path. owned frees the list
// and its strings on every return.
Json chosen_paths(GtkFileChooser* chooser, bool many) {
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  const std::unique_ptr<GSList, void (*)(GSList*)> owned(names, [](GSList* list) { g_slist_free_full(list, g_free); });
  Json paths = Json::array();
  for (GSList* item = names; item; item = item->next) paths.push_back(static_cast<const char*>(item->data));
  if (paths.empty()) return nullptr;
  return many ? paths : paths.front();
}

void on_chooser_response(GtkNativeDialog*, gint response, gpointer data) {
  // Taking ownership here frees the record after the answer, whatever the response.
  const std::unique_ptr<PendingChooser> pending(static_cast<PendingChooser*>(data));
  const Json answer =
      response == GTK_RESPONSE_ACCEPT ? chosen_paths(GTK_FILE_CHOOSER(pending->chooser), pending->many) : Json(nullptr);
  pending->reply.ok(answer);
  g_object_unref(pending->chooser);
}

void run_chooser(GtkFileChooserNative* chooser, const PageReply& reply, bool many) {
  auto pending = std::make_unique<PendingChooser>(PendingChooser{chooser, reply, many});
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // The record now belongs to the signal handler, which frees it.
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), pending.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Automation runs have no one to answer a dialog: the configured path does.
bool answered_by_automation(const PageReply& reply, bool many) {
  // Example: a variable set to /tmp/x.db gives ["/tmp/x.db"] to an open dialog and "/tmp/x.db" to
  // a save dialog; set but empty gives null to both.
  const auto path = automation_dialog_answer();
  if (!path) return false;
  if (path->empty()) {
    reply.ok(nullptr);
  } else {
    reply.ok(many ? Json::array({*path}) : Json(*path));
  }
  return true;
}

// Info shows the question icon, and so does any value the switch does not name.
GtkMessageType message_type(QuestionKind kind) {
  switch (kind) {
    case QuestionKind::Warning:
      return GTK_MESSAGE_WARNING;
    case QuestionKind::Error:
      return GTK_MESSAGE_ERROR;
    case QuestionKind::Info:
      break;
  }
  return GTK_MESSAGE_QUESTION;
}

void on_question_response(GtkDialog* dialog, gint response, gpointer data) {
  const std::unique_ptr<PageReply> reply(static_cast<PageReply*>(data));
  // Only the ok button's YES answers true; the other button or closing the window answers false.
  reply->ok(response == GTK_RESPONSE_YES);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void show_open_dialog(GtkWindow* parent, const OpenDialogOptions& options, const PageReply& reply, bool automation) {
  // Open always passes many as true, so it answers a list even when multiple is false.
  if (automation && answered_by_automation(reply, true)) return;
  const GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = options.title.empty() ? (options.directory ? "Choose a folder" : "Open") : options.title.c_str();
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr);
  GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(as_chooser, options.multiple);
  if (!options.default_path.empty()) {
    const std::filesystem::path start(options.default_path);
    // An existing folder is opened; any other path is preselected as a file.
    if (std::filesystem::is_directory(start)) {
      gtk_file_chooser_set_current_folder(as_chooser, start.c_str());
    } else {
      gtk_file_chooser_set_filename(as_chooser, start.c_str());
    }
  }
  add_filters(as_chooser, options.filters);
  run_chooser(chooser, reply, true);
}

void show_save_dialog(GtkWindow* parent, const SaveDialogOptions& options, const PageReply& reply, bool automation) {
  if (automation && answered_by_automation(reply, false)) return;
  const char* title = options.title.empty() ? "Save" : options.title.c_str();
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
  if (!options.default_path.empty()) {
    const std::filesystem::path start(options.default_path);
    // The folder is set only if it exists, but the file name is filled in either way.
    if (start.has_parent_path() && std::filesystem::is_directory(start.parent_path())) {
      gtk_file_chooser_set_current_folder(as_chooser, start.parent_path().c_str());
    }
    gtk_file_chooser_set_current_name(as_chooser, start.filename().c_str());
  }
  add_filters(as_chooser, options.filters);
  run_chooser(chooser, reply, false);
}

void show_question_dialog(GtkWindow* parent, const QuestionOptions& options, const PageReply& reply) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             message_type(options.kind), GTK_BUTTONS_NONE, "%s",
                                             options.message.c_str());
  if (!options.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  // Cancel is added before ok, and YES is the default, so Enter picks the ok label.
  gtk_dialog_add_button(GTK_DIALOG(dialog), options.cancel_label.c_str(), GTK_RESPONSE_NO);
  gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label.c_str(), GTK_RESPONSE_YES);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  g_signal_connect(dialog, "response", G_CALLBACK(on_question_response), std::make_unique<PageReply>(reply).release());
  gtk_widget_show(dialog);
}

}  // namespace ombrelin::shell
