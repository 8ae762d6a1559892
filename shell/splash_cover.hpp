#pragma once
// What the splash window shows before its page has drawn: the name, the
// first status and an empty progress bar, painted by GTK itself, so the
// window is never a blank rectangle while its web process starts.

#include <gtk/gtk.h>

namespace ombrelin::shell {

// A new floating widget laid out like the left column of the splash page.
GtkWidget* make_splash_cover();

}  // namespace ombrelin::shell
