#pragma once
// One frameless GTK window holding one web view on one of our pages, with
// the window operations its page may ask for and resize edges of its own
// (there is no system frame to grab).

#include <functional>
#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

#include "page_channel.hpp"

namespace ombrelin::shell {

struct WindowSpec {
  std::string label;  // "main", "splash"
  std::string title;
  std::string page;  // "index.html"
  int width;
  int height;
  std::optional<std::pair<int, int>> min_size;
  bool resizable;
  bool always_on_top;
  GdkRGBA background;
};

struct WindowHooks {
  // Asked before a close request goes through; true keeps the window (the
  // hook hides it instead).
  std::function<bool()> keep_on_close;
  RequestHandler on_request;
  // An event of the window itself for its page (resized).
  std::function<void(std::string_view event, std::string payload_json)> on_event;
};

class AppWindow {
 public:
  AppWindow(WebKitWebContext* context, const WindowSpec& spec, bool controlled_by_automation, WindowHooks hooks);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  const std::string& label() const { return label_; }
  WebKitWebView* web_view() const { return view_; }
  GtkWindow* gtk_window() const { return window_; }

  void show();
  void hide();
  // Shows and unminimises; focuses and raises once its page is on screen.
  void bring_to_front();
  // A close request, as from the title bar: it goes through keep_on_close.
  void request_close();
  void minimize();
  void toggle_maximize();
  bool is_maximized() const;
  // The web view's zoom: the whole page, text and controls, grows with it.
  void set_zoom(double level) { webkit_web_view_set_zoom_level(view_, level); }
  double zoom() const { return webkit_web_view_get_zoom_level(view_); }
  // Moves the window with the pointer from the press that started it.
  void start_dragging();
  // Prints the page on the paper it asks for (print_layer.hpp).
  void print();
  // Runs `then` from a later turn of the loop once the window is mapped and
  // has painted its page on screen; soon, when that is so already. Showing
  // is a request the window manager answers later, and a page loaded while
  // hidden draws only once it is shown, so "on screen" is only known here.
  void once_on_screen(std::function<void()> then);
  // Lays `cover` (floating, taken) over the web view until the page has
  // drawn something more than its background and that is painted: before
  // the window is shown, so its first frame on screen is the cover.
  void cover_until_page_drawn(GtkWidget* cover);

  // A batch of events for the page (page_channel.hpp).
  void deliver(const std::string& batch_json, std::function<void()> ran) { channel_->deliver(batch_json, std::move(ran)); }

 private:
  struct Press {
    guint button = 0;
    gint root_x = 0;
    gint root_y = 0;
    guint32 time = 0;
  };

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer self);
  static void on_page_drawn(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean on_view_painted(GtkWidget*, cairo_t*, gpointer self);
  static gboolean on_content_check(gpointer self);
  static gboolean on_frames_wait_over(gpointer self);
  static gboolean on_content_wait_over(gpointer self);
  static gboolean on_uncover(gpointer self);
  bool looking_for_page() const;
  void await_page_content();
  void paint_once_more();
  void now_on_screen();
  void stop_showing();
  void run_once_on_screen();

  std::optional<GdkWindowEdge> edge_at(double x, double y) const;
  void emit_resized();

  std::string label_;
  bool resizable_;
  bool automation_;
  WindowHooks hooks_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<PageChannel> channel_;
  Press last_press_;
  int last_width_ = 0;
  int last_height_ = 0;
  GdkWindowEdge cursor_edge_ = GDK_WINDOW_EDGE_NORTH_WEST;
  bool cursor_set_ = false;
  bool mapped_ = false;
  bool present_once_on_screen_ = false;  // asked to come to the front while its page was awaited
  // From mapped to on screen: the page runs its frames, the web view gets
  // one with the page in it, and the window paints it.
  enum class Showing { hidden, page_frames, page_content, last_paint, on_screen };
  Showing showing_ = Showing::hidden;
  GCancellable* page_drawn_wait_ = nullptr;  // while waiting for the page's frames
  guint frames_wait_ = 0;    // the guard on that wait
  guint content_check_ = 0;  // a look at what the web view holds, after a paint
  bool looking_ = false;     // while that look draws the web view off screen
  guint content_wait_ = 0;   // the bound on waiting for the page's content, then its paint
  std::vector<std::function<void()>> once_on_screen_;
  GtkWidget* cover_ = nullptr;  // over the web view until its page is seen
  bool page_seen_ = false;      // the web view has held more than its background
  guint uncover_ = 0;           // takes the cover away after a paint of the page
};

}  // namespace ombrelin::shell
