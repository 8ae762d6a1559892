#include "main_thread.hpp"

#include <glib.h>

namespace ombrelin::shell {
namespace {

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main(std::function<void()> task) {
  if (g_main_context_is_owner(g_main_context_default())) {
    task();
    return;
  }
  post_to_main(std::move(task));
}

void post_to_main(std::function<void()> task) { post_to_main_after(std::chrono::milliseconds(0), std::move(task)); }

void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) {
  GMainContext* context = g_main_context_default();
  // Not g_main_context_invoke: while the loop is not running it would take
  // the context and run the task right here, on a worker thread.
  GSource* source = delay.count() > 0 ? g_timeout_source_new(static_cast<guint>(delay.count())) : g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_task, new std::function<void()>(std::move(task)), delete_task);
  g_source_attach(source, context);
  g_source_unref(source);
}

}  // namespace ombrelin::shell
