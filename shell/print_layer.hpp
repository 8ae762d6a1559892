#pragma once
// window.print() of our pages, through our own print operation: the paper
// follows the page's @page rules (print_paper.hpp), backgrounds print, and
// the system print dialog lets the user pick the printer, and pages print at
// zoom 1 whatever the text size, so sizes in millimetres hold. In automation runs
// with OMBRELIN_AUTOMATION_PRINT_PATH set, every print goes straight to that
// PDF file instead, without a dialog.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace ombrelin::shell {

// Takes over the engine's own print requests of the view for as long as the
// view lives; `parent` is the window the print dialog stays above.
void attach_print_layer(WebKitWebView* view, GtkWindow* parent, bool automation);

// Prints the view's page: what the page's window.print() asks for.
void print_page(WebKitWebView* view, GtkWindow* parent, bool automation);

}  // namespace ombrelin::shell
