#pragma once
// The native dialogs pages may open: choosing files or a folder, choosing
// where to save, and a yes-or-no question. Each answers the asking page once,
// when the person closes the dialog. Main loop only.

#include <gtk/gtk.h>

#include "dialog_options.hpp"
#include "page_channel.hpp"

namespace ombrelin::shell {

// Answers the chosen paths as a list, or null when cancelled.
// With `automation`, the path of automation_dialog_answer answers instead when set.
void show_open_dialog(GtkWindow* parent, const OpenDialogOptions& options, const PageReply& reply, bool automation);
// Answers the chosen path, or null when cancelled.
void show_save_dialog(GtkWindow* parent, const SaveDialogOptions& options, const PageReply& reply, bool automation);
// Answers true for the first button, false for the second or a closed dialog.
void show_question_dialog(GtkWindow* parent, const QuestionOptions& options, const PageReply& reply);

}  // namespace ombrelin::shell
