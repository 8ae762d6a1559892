#include "app_window.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "assets.hpp"
#include "camera_access.hpp"
#include "print_layer.hpp"
#include "external_link.hpp"
#include "main_thread.hpp"
#include "painted_content.hpp"

namespace ombrelin::shell {
namespace {

// How long a shown window waits for its page's first frame before it counts
// as on screen anyway (a page that never draws must not hold the splash).
constexpr guint kPageContentWaitMs = 3000;
// And for the page's frames, once shown: a guard against a page that hangs,
// far past any slow start.
constexpr guint kPageFramesWaitMs = 20000;
// And for the paint that puts it on screen, once it is there.
constexpr guint kLastPaintWaitMs = 1000;
// The web view is looked at this many times smaller: enough to see text.
constexpr int kContentLookScale = 4;

// How close to the border a press starts a resize, and how far along the
// border the corners reach.
constexpr double kEdge = 5;
constexpr double kCorner = 14;

// The window's own colour matches its page's, so nothing flashes while the
// web view paints its first frame.
void paint_window_background(GtkWindow* window, const GdkRGBA& colour) {
  GtkCssProvider* provider = gtk_css_provider_new();
  gchar* rgba = gdk_rgba_to_string(&colour);
  const std::string css = std::string("window { background-color: ") + rgba + "; }";
  g_free(rgba);
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

// A window that does not fit the screen is shrunk by the window manager once
// shown, and its page, drawn at the first size, is redrawn blank at the new
// one: so it starts at a size that fits, never below its minimum.
void fit_to_screen(GtkWindow* window, const WindowSpec& spec) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  const int min_width = spec.min_size ? spec.min_size->first : 1;
  const int min_height = spec.min_size ? spec.min_size->second : 1;
  gtk_window_set_default_size(window, std::max(min_width, std::min(spec.width, area.width)),
                              std::max(min_height, std::min(spec.height, area.height)));
}

// Menu entries that would leave or reload the page, open other windows or
// save files: not for an application's own pages.
bool is_navigation_entry(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return true;
    default:
      return false;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* item = items; item; item = item->next) {
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    if (is_navigation_entry(webkit_context_menu_item_get_stock_action(entry))) {
      webkit_context_menu_remove(menu, entry);
    }
  }
  g_list_free(items);
  // Drop separators left at either end, and the menu when nothing is left.
  for (;;) {
    const guint count = webkit_context_menu_get_n_items(menu);
    if (count == 0) return TRUE;
    WebKitContextMenuItem* first = webkit_context_menu_first(menu);
    WebKitContextMenuItem* last = webkit_context_menu_last(menu);
    if (webkit_context_menu_item_is_separator(first)) {
      webkit_context_menu_remove(menu, first);
    } else if (webkit_context_menu_item_is_separator(last)) {
      webkit_context_menu_remove(menu, last);
    } else {
      return FALSE;
    }
  }
}

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
  }
  return "default";
}

}  // namespace

AppWindow::AppWindow(WebKitWebContext* context, const WindowSpec& spec, bool controlled_by_automation,
                     WindowHooks hooks)
    : label_(spec.label), resizable_(spec.resizable), automation_(controlled_by_automation), hooks_(std::move(hooks)) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, "enable-page-cache", FALSE, "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content, "settings", settings, "is-controlled-by-automation",
                                       controlled_by_automation ? TRUE : FALSE, nullptr));
  g_object_ref_sink(view_);
  g_object_unref(settings);
  channel_ = std::make_unique<PageChannel>(view_, content, hooks_.on_request);
  g_object_unref(content);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // GTK owns toplevels; our own reference keeps the object valid until we
  // let go of it, even after it was destroyed.
  g_object_ref(window_);
  gtk_window_set_title(window_, spec.title.c_str());
  gtk_window_set_role(window_, spec.label.c_str());
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_default_size(window_, spec.width, spec.height);
  if (spec.resizable) fit_to_screen(window_, spec);
  if (!spec.resizable) {
    gtk_window_set_resizable(window_, FALSE);
    gtk_widget_set_size_request(GTK_WIDGET(view_), spec.width, spec.height);
  }
  if (spec.min_size) {
    GdkGeometry geometry{};
    geometry.min_width = spec.min_size->first;
    geometry.min_height = spec.min_size->second;
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_keep_above(window_, spec.always_on_top);
  // Focused and raised only once its page is on screen (bring_to_front):
  // some window managers raise a focused window that fills the screen over
  // every other, the splash kept above too, which it would then hide behind
  // its bare background.
  gtk_window_set_focus_on_map(window_, FALSE);
  paint_window_background(window_, spec.background);
  webkit_web_view_set_background_color(view_, &spec.background);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);
  g_signal_connect(window_, "unmap-event", G_CALLBACK(on_unmap), this);
  g_signal_connect_after(view_, "draw", G_CALLBACK(on_view_painted), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  attach_print_layer(view_, window_, controlled_by_automation);
  attach_camera_access(view_, controlled_by_automation);

  const std::string uri = std::string(kAppOrigin) + "/" + spec.page;
  webkit_web_view_load_uri(view_, uri.c_str());
}

AppWindow::~AppWindow() {
  if (uncover_) g_source_remove(uncover_);
  if (page_drawn_wait_) {
    g_cancellable_cancel(page_drawn_wait_);
    g_object_unref(page_drawn_wait_);
  }
  stop_showing();
  channel_.reset();
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(view_);
  g_object_unref(window_);
}

void AppWindow::show() { gtk_widget_show(GTK_WIDGET(window_)); }

void AppWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

void AppWindow::bring_to_front() {
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_deiconify(window_);
  if (showing_ == Showing::on_screen) {
    gtk_window_present(window_);
  } else {
    present_once_on_screen_ = true;
  }
}

void AppWindow::request_close() { gtk_window_close(window_); }

void AppWindow::once_on_screen(std::function<void()> then) {
  once_on_screen_.push_back(std::move(then));
  if (showing_ == Showing::on_screen) run_once_on_screen();
}

void AppWindow::cover_until_page_drawn(GtkWidget* cover) {
  GtkWidget* overlay = gtk_overlay_new();
  // The web view keeps our own reference while it moves into the overlay.
  gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), cover);
  gtk_container_add(GTK_CONTAINER(window_), overlay);
  gtk_widget_show(overlay);
  cover_ = cover;
  // It shows from its first frame: it may take the focus as it maps.
  gtk_window_set_focus_on_map(window_, TRUE);
}

// While the page is awaited for the window to count as on screen, and after
// that for as long as a cover waits for it (however slowly the page comes).
bool AppWindow::looking_for_page() const {
  return showing_ == Showing::page_content || (cover_ && !page_seen_ && showing_ == Showing::on_screen);
}

gboolean AppWindow::on_uncover(gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  self->uncover_ = 0;
  if (self->cover_) gtk_widget_destroy(std::exchange(self->cover_, nullptr));
  return G_SOURCE_REMOVE;
}

void AppWindow::run_once_on_screen() {
  // Never inside the window's own signal: what runs may destroy windows.
  for (auto& then : std::exchange(once_on_screen_, {})) post_to_main(std::move(then));
}

// Animation frames run only while the page is shown; the second one comes
// once the first has been drawn.
constexpr std::string_view kTwoFrames =
    "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));";

// Mapped is not yet on screen. The page's frames run in its own process, and
// the web view may paint before the first of them has reached it: the window
// then shows only its background colour. So, in order: the page has run two
// frames; the web view holds more than the background; the window has painted
// once more since, which puts that on screen.
gboolean AppWindow::on_map(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  self->mapped_ = true;
  if (self->showing_ != Showing::hidden && self->showing_ != Showing::page_frames) return FALSE;
  self->showing_ = Showing::page_frames;
  // A page too busy to run its frames holds neither the splash nor the
  // window's focus for ever.
  if (!self->frames_wait_) self->frames_wait_ = g_timeout_add(kPageFramesWaitMs, on_frames_wait_over, self);
  // Hidden and shown again while the frames were awaited: their answer comes.
  if (self->page_drawn_wait_) return FALSE;
  self->page_drawn_wait_ = g_cancellable_new();
  webkit_web_view_call_async_javascript_function(self->view_, kTwoFrames.data(), kTwoFrames.size(), nullptr, nullptr,
                                                 nullptr, self->page_drawn_wait_, on_page_drawn, self);
  return FALSE;
}

void AppWindow::on_page_drawn(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    g_object_unref(value);
  }
  // Cancelled: the window is gone.
  const bool gone = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (gone) return;
  auto* self = static_cast<AppWindow*>(data);
  g_clear_object(&self->page_drawn_wait_);
  if (self->frames_wait_) g_source_remove(std::exchange(self->frames_wait_, 0));
  if (!self->mapped_) {
    // Hidden again meanwhile: the next map starts over.
    self->showing_ = Showing::hidden;
    return;
  }
  // The frames' wait ran out first and moved on.
  if (self->showing_ != Showing::page_frames) return;
  // A page that could not run it (none loaded, its process gone) is looked
  // at all the same: the bound below ends the wait.
  self->await_page_content();
}

void AppWindow::await_page_content() {
  showing_ = Showing::page_content;
  content_wait_ = g_timeout_add(kPageContentWaitMs, on_content_wait_over, this);
  // The web view may hold the page already; otherwise it paints again when
  // a frame reaches it, and is looked at after each paint.
  content_check_ = g_idle_add(on_content_check, this);
}

gboolean AppWindow::on_view_painted(GtkWidget*, cairo_t*, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  // Our own look at the web view draws it too: that is no paint on screen.
  if (self->looking_) return FALSE;
  if (self->cover_ && self->page_seen_ && self->uncover_ == 0) {
    // This paint drew the page under the cover: it may go.
    self->uncover_ = g_idle_add(on_uncover, self);
  }
  if (self->looking_for_page() && self->content_check_ == 0) {
    // Looked at once this paint is over, not from inside it.
    self->content_check_ = g_idle_add(on_content_check, self);
  } else if (self->showing_ == Showing::last_paint) {
    // This paint drew what the web view held when the page was seen in it.
    self->now_on_screen();
  }
  return FALSE;
}

gboolean AppWindow::on_content_check(gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  self->content_check_ = 0;
  if (!self->looking_for_page()) return G_SOURCE_REMOVE;
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(self->view_)) / kContentLookScale;
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(self->view_)) / kContentLookScale;
  if (width <= 0 || height <= 0) return G_SOURCE_REMOVE;
  const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> picture(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
  {
    const std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(picture.get()), cairo_destroy);
    cairo_scale(cr.get(), 1.0 / kContentLookScale, 1.0 / kContentLookScale);
    self->looking_ = true;
    gtk_widget_draw(GTK_WIDGET(self->view_), cr.get());
    self->looking_ = false;
  }
  cairo_surface_flush(picture.get());
  if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS) return G_SOURCE_REMOVE;
  const int stride = cairo_image_surface_get_stride(picture.get()) / 4;
  const auto* words = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(picture.get()));
  const PixelRows rows{{words, static_cast<std::size_t>(stride) * static_cast<std::size_t>(height)}, width, height, stride};
  if (!shows_more_than_background(rows)) return G_SOURCE_REMOVE;
  self->page_seen_ = true;
  if (self->showing_ == Showing::page_content) {
    self->paint_once_more();
  } else {
    gtk_widget_queue_draw(GTK_WIDGET(self->view_));
  }
  return G_SOURCE_REMOVE;
}

gboolean AppWindow::on_frames_wait_over(gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  self->frames_wait_ = 0;
  // Looked at as if its frames had come; their answer, if it comes, is not waited for.
  if (self->showing_ == Showing::page_frames && self->mapped_) self->await_page_content();
  return G_SOURCE_REMOVE;
}

gboolean AppWindow::on_content_wait_over(gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  self->content_wait_ = 0;
  if (self->showing_ == Showing::page_content) {
    self->paint_once_more();
  } else if (self->showing_ == Showing::last_paint) {
    // No paint came: the window shows what it can.
    self->now_on_screen();
  }
  return G_SOURCE_REMOVE;
}

void AppWindow::paint_once_more() {
  showing_ = Showing::last_paint;
  if (content_wait_) g_source_remove(content_wait_);
  content_wait_ = g_timeout_add(kLastPaintWaitMs, on_content_wait_over, this);
  gtk_widget_queue_draw(GTK_WIDGET(view_));
}

void AppWindow::now_on_screen() {
  stop_showing();
  showing_ = Showing::on_screen;
  if (std::exchange(present_once_on_screen_, false) && mapped_) gtk_window_present(window_);
  run_once_on_screen();
}

void AppWindow::stop_showing() {
  if (frames_wait_) g_source_remove(std::exchange(frames_wait_, 0));
  if (content_check_) g_source_remove(std::exchange(content_check_, 0));
  if (content_wait_) g_source_remove(std::exchange(content_wait_, 0));
}

gboolean AppWindow::on_unmap(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  self->mapped_ = false;
  self->stop_showing();
  // The page's frames may still be awaited: their answer sees the window hidden.
  self->showing_ = self->page_drawn_wait_ ? Showing::page_frames : Showing::hidden;
  return FALSE;
}

void AppWindow::print() { print_page(view_, window_, automation_); }

void AppWindow::minimize() { gtk_window_iconify(window_); }

void AppWindow::toggle_maximize() {
  if (is_maximized()) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
}

bool AppWindow::is_maximized() const { return gtk_window_is_maximized(window_); }

void AppWindow::start_dragging() {
  if (last_press_.button == 0) return;
  gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_.button), last_press_.root_x, last_press_.root_y,
                             last_press_.time);
}

gboolean AppWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  if (self->hooks_.keep_on_close && self->hooks_.keep_on_close()) {
    self->hide();
    return TRUE;
  }
  return FALSE;
}

void AppWindow::on_view_close(WebKitWebView*, gpointer data) { static_cast<AppWindow*>(data)->request_close(); }

gboolean AppWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  // Our windows only ever show our own pages, and never open others. A web
  // or e-mail link the person clicked goes to the desktop's own handler.
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri || !is_app_uri(uri)) {
    webkit_policy_decision_ignore(decision);
    if (uri && webkit_navigation_action_is_user_gesture(action) && is_external_link(uri)) {
      try {
        open_external_link(uri);
      } catch (const AppError& error) {
        std::fprintf(stderr, "Link could not be opened: %s\n", error.display().c_str());
      }
    }
    return TRUE;
  }
  return FALSE;
}

std::optional<GdkWindowEdge> AppWindow::edge_at(double x, double y) const {
  if (!resizable_ || is_maximized()) return std::nullopt;
  const double width = gtk_widget_get_allocated_width(GTK_WIDGET(view_));
  const double height = gtk_widget_get_allocated_height(GTK_WIDGET(view_));
  const bool left = x < kEdge, right = x >= width - kEdge, top = y < kEdge, bottom = y >= height - kEdge;
  const bool near_left = x < kCorner, near_right = x >= width - kCorner;
  const bool near_top = y < kCorner, near_bottom = y >= height - kCorner;
  if ((top && near_left) || (left && near_top)) return GDK_WINDOW_EDGE_NORTH_WEST;
  if ((top && near_right) || (right && near_top)) return GDK_WINDOW_EDGE_NORTH_EAST;
  if ((bottom && near_left) || (left && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if ((bottom && near_right) || (right && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

gboolean AppWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  self->last_press_ = Press{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                            event->time};
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  if (auto edge = self->edge_at(event->x, event->y)) {
    gtk_window_begin_resize_drag(self->window_, *edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
    return TRUE;
  }
  return FALSE;
}

gboolean AppWindow::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  const auto edge = self->edge_at(event->x, event->y);
  if (edge) {
    if (!self->cursor_set_ || self->cursor_edge_ != *edge) {
      GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(*edge));
      gdk_window_set_cursor(gdk_window, cursor);
      if (cursor) g_object_unref(cursor);
      self->cursor_edge_ = *edge;
      self->cursor_set_ = true;
    }
    return TRUE;
  }
  if (self->cursor_set_) {
    // Back inside the page: the page's own cursor takes over again.
    gdk_window_set_cursor(gdk_window, nullptr);
    self->cursor_set_ = false;
  }
  return FALSE;
}

gboolean AppWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<AppWindow*>(data);
  if (event->width != self->last_width_ || event->height != self->last_height_) {
    self->last_width_ = event->width;
    self->last_height_ = event->height;
    self->emit_resized();
  }
  return FALSE;
}

gboolean AppWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  if (event->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) {
    static_cast<AppWindow*>(data)->emit_resized();
  }
  return FALSE;
}

void AppWindow::emit_resized() {
  const std::string payload =
      "{\"width\":" + std::to_string(last_width_) + ",\"height\":" + std::to_string(last_height_) + "}";
  if (hooks_.on_event) hooks_.on_event("shell://window-resized", payload);
}

}  // namespace ombrelin::shell
