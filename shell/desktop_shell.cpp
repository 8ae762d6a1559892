/*
 * Runs the windowed program around the back end. The constructor wires the event batcher, the
 * update service, the default icon and the SIGTERM/SIGINT handlers. setup() then builds the web
 * context, the optional splash, the main window, the colour-scheme follower, the tray and the
 * gateway, in that order. Page requests enter through handle_request: "invoke" goes to the back
 * end's dispatch, and every other kind is looked up in the static operations table. Page events,
 * emit and emit_to all feed events_, whose batches deliver_batch splits per window. quit() is the
 * one path to ending the main loop, and its quit_requested_ flag also decides whether a window's
 * close is kept.
 */
#include "desktop_shell.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <glib-unix.h>

#include "app/data_dir.hpp"
#include "config/app_config.hpp"
#include "dialogs.hpp"
#include "splash_cover.hpp"
#include "external_link.hpp"
#include "main_thread.hpp"
#include "updater/updater.hpp"
#include "web_context.hpp"
#include "zoom_level.hpp"

namespace fs = std::filesystem;

namespace ombrelin::shell {

namespace embedded {
// Linked-in icon bytes, decoded for the default window icon and written to disk for the tray.
extern const std::string_view icon_png;
}

namespace {

constexpr GdkRGBA kMainBackground{0.957, 0.965, 0.980, 1.0};    // #f4f6fa
constexpr GdkRGBA kSplashBackground{0.165, 0.184, 0.227, 1.0};  // #2a2f3a

const WindowSpec kMainWindow{"main", kAppName, "index.html", 1280, 820, std::pair{960, 640}, true, false,
                             kMainBackground};
const WindowSpec kSplashWindow{"splash", kAppName, "splash.html", 860, 540, std::nullopt, false, true,
                               kSplashBackground};

// GLib runs this on the main loop for SIGTERM and SIGINT. Returning G_SOURCE_CONTINUE keeps the
// source, so a second signal calls quit() again, and quit()'s flag makes that a no-op; the
// destructor removes both sources by id.
gboolean on_termination_signal(gpointer shell) {
  static_cast<DesktopShell*>(shell)->quit();
  return G_SOURCE_CONTINUE;
}

// Decodes the embedded bytes once and makes them the icon for windows that set none of their own.
// The pixbuf belongs to the loader, and gtk_window_set_default_icon takes its own reference, so
// unreferencing the loader afterwards keeps the icon.
void set_default_window_icon() {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const auto* bytes = reinterpret_cast<const guchar*>(embedded::icon_png.data());
  if (gdk_pixbuf_loader_write(loader, bytes, embedded::icon_png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
  } else {
    // A loader is closed before it is freed even after a failed write; its result is ignored and
    // windows get no default icon.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

}  // namespace

// Scans every argument, argv[0] included; flags may repeat or come in any order, and unknown ones
// are ignored. Example: "prog --automation --minimized" gives show_windows false and automation
// true.
LaunchOptions read_launch_options(int argc, char** argv) {
  LaunchOptions options;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--minimized") options.show_windows = false;
    if (arg == "--automation") options.automation = true;
  }
  return options;
}

// The cache dir is the user's cache dir plus kAppId. events_ hands each batch to deliver_batch
// together with a callback to run once the batch is taken.
DesktopShell::DesktopShell(LaunchOptions options, fs::path primary_data_dir, fs::path program)
    : options_(options),
      primary_data_dir_(std::move(primary_data_dir)),
      cache_dir_(fs::path(g_get_user_cache_dir()) / kAppId),
      autostart_(Autostart::default_entry_file(), program),
      events_({}, {.run_after = post_to_main_after},
              [this](EventBatch batch, std::function<void()> taken) { deliver_batch(std::move(batch), std::move(taken)); }) {
  // Built in the body rather than the initialiser list because its callback goes through emit_to
  // into events_, which is declared, and so constructed, after updates_.
  updates_ = std::make_unique<UpdateService>(
      build_updater_options(std::move(program)),
      [this](const std::string& window, std::string_view event, const nlohmann::ordered_json& payload) {
        emit_to(window, event, payload);
      });
  set_default_window_icon();
  sigterm_source_ = g_unix_signal_add(SIGTERM, on_termination_signal, this);
  sigint_source_ = g_unix_signal_add(SIGINT, on_termination_signal, this);
}

// events_ closes first so no batch reaches windows being torn down. The signal sources go next so
// a late signal cannot call quit() on a dying shell. The web context is released only after every
// window built on it.
DesktopShell::~DesktopShell() {
  events_.close();
  g_source_remove(sigterm_source_);
  g_source_remove(sigint_source_);
  // A download still running stops here, before the windows it reports to.
  updates_.reset();
  colour_scheme_.reset();
  tray_.reset();
  splash_window_.reset();
  main_window_.reset();
  if (context_) g_object_unref(context_);
}

std::unique_ptr<AppWindow> DesktopShell::make_window(const WindowSpec& spec, bool automation) {
  WindowHooks hooks;
  // Closing hides a window, unless the program is quitting.
  hooks.keep_on_close = [this] { return !quit_requested_.load(); };
  // The label is copied into each hook so every request and event knows which window it came from.
  hooks.on_request = [this, label = spec.label](const PageRequest& request, const PageReply& reply) {
    handle_request(label, request, reply);
  };
  hooks.on_event = [this, label = spec.label](std::string_view event, std::string payload_json) {
    // Page events join the same batcher as back-end events. They are tagged with the sender's
    // label, so deliver_batch hands each one back to that window only.
    events_.add({label, std::string(event), std::move(payload_json)});
  };
  // Uses context_, so windows can only be made once setup() has created it.
  return std::make_unique<AppWindow>(context_, spec, automation, std::move(hooks));
}

// Must run once, before any window exists. A splash that fails to build is only reported on stderr
// and start-up goes on; failures from the main window, app.open, the tray or the gateway propagate
// to the caller.
void DesktopShell::setup(Application& app, DataFolderLock data_folder) {
  app_ = &app;
  context_ = create_web_context({.storage_dir = primary_data_dir_ / "webview",
                                 .cache_dir = cache_dir_ / "webview",
                                 .automation = options_.automation,
                                 .automation_view = [this] { return main_window_->web_view(); }});
  if (options_.show_windows) {
    try {
      splash_window_ = make_window(kSplashWindow, false);
      splash_window_->cover_until_page_drawn(make_splash_cover());
      splash_window_->show();
    } catch (...) {
      std::fprintf(stderr, "Splash window could not be created: %s\n",
                   current_exception_as_app_error().display().c_str());
    }
  }
  // The main page loads (hidden) while the rest starts, and reports its
  // stages when it is ready.
  main_window_ = make_window(kMainWindow, options_.automation);
  follow_desktop_colour_scheme();
  // The data folder lock is moved into the application.
  app.open(std::move(data_folder));
  // write_tray_icon may return an empty path, which the tray gets as is; its two callbacks show
  // the main window and quit.
  tray_ = std::make_unique<Tray>(write_tray_icon(), [this] { show_main_window(); }, [this] { quit(); });
  app.start_gateway();
}

// Rewrites the file on every start, so it always matches the embedded bytes. A folder that cannot
// be made throws filesystem_error, caught here; a failed write or close leaves out failed. Both
// cases end in an empty path, never an exception.
fs::path DesktopShell::write_tray_icon() {
  // The indicator takes an icon by path; without one it shows a stock icon.
  try {
    const fs::path dir = cache_dir_ / "icons";
    fs::create_directories(dir);
    const fs::path file = dir / "ombrelin-offline.png";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(embedded::icon_png.data(), static_cast<std::streamsize>(embedded::icon_png.size()));
    out.close();
    if (out) return file;
  } catch (const std::exception&) {
  }
  return {};
}

// Remembers GTK's prefer-dark value from before the portal answers, so that "no preference"
// (nullopt) restores it instead of keeping the last choice. Example: the theme default is FALSE,
// the portal says dark, so TRUE; it later says no preference, so back to FALSE. Without a default
// GtkSettings nothing is followed.
void DesktopShell::follow_desktop_colour_scheme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  gboolean theme_default = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &theme_default, nullptr);
  colour_scheme_ = std::make_unique<DesktopColourScheme>([settings, theme_default](std::optional<bool> dark) {
    const gboolean prefer_dark = dark.has_value() ? (*dark ? TRUE : FALSE) : theme_default;
    g_object_set(settings, "gtk-application-prefer-dark-theme", prefer_dark, nullptr);
  });
}

// exchange makes the first caller (tray, signal or relaunch) the only one to stop the gateway and
// end the main loop. Setting the flag first also makes later window closes real, since
// keep_on_close reads it. app_ is null until setup() runs.
void DesktopShell::quit() {
  if (quit_requested_.exchange(true)) return;
  if (app_) app_->stop_gateway();
  gtk_main_quit();
}

// Only the two current windows are searched; a destroyed or unknown label gives null, which
// callers turn into an error reply or a dialog without a parent.
AppWindow* DesktopShell::find_window(std::string_view label) {
  if (main_window_ && main_window_->label() == label) return main_window_.get();
  if (splash_window_ && splash_window_->label() == label) return splash_window_.get();
  return nullptr;
}

// An empty window label means every existing window; the payload is turned into text by
// dump_result before it is queued.
void DesktopShell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  events_.add({"", std::string(event), dump_result(payload)});
}

void DesktopShell::emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) {
  events_.add({std::string(label), std::string(event), dump_result(payload)});
}

// Example: a batch holds one event for all windows, one for "main" and one for "splash", and both
// windows exist. Each window gets two events in batch order, left starts at 2, and taken runs
// after the second page reports done. If no window wants anything, taken runs at once so the
// batcher is not left waiting.
void DesktopShell::deliver_batch(EventBatch batch, std::function<void()> taken) {
  // Only windows that exist: the splash is gone once the main window shows.
  std::vector<std::pair<AppWindow*, EventBatch>> shares;
  for (AppWindow* window : {main_window_.get(), splash_window_.get()}) {
    if (!window) continue;
    EventBatch share;
    for (const PageEvent& event : batch) {
      if (event.window.empty() || event.window == window->label()) share.push_back(event);
    }
    if (!share.empty()) shares.emplace_back(window, std::move(share));
  }
  if (shares.empty()) {
    taken();
    return;
  }
  // Taken once every page has run its share.
  auto left = std::make_shared<std::size_t>(shares.size());
  for (auto& [window, share] : shares) {
    window->deliver(batch_json(share), [left, taken] {
      if (--*left == 0) taken();
    });
  }
}

void DesktopShell::show_main_window() {
  // Posted to the main loop because callers such as the tray or the back end may be on another
  // thread; the null check runs there too.
  run_on_main([this] {
    if (main_window_) main_window_->bring_to_front();
  });
}

void DesktopShell::close_window(std::string_view label) {
  if (label == kSplashWindow.label) {
    // The splash is never needed again: destroying it ends its web process
    // too, where hiding would keep both for the whole run. Always from a
    // later turn of the loop, never inside one of its own signals. It goes
    // only once the main window, shown just before, is on screen: never a
    // moment with neither.
    run_on_main([this] {
      const auto close = [this] { splash_window_.reset(); };
      // When the windows start hidden (--minimized), or the main window or splash is already gone,
      // there is nothing to wait for, so the splash is dropped on the next loop turn.
      if (splash_window_ && main_window_ && options_.show_windows) {
        main_window_->once_on_screen(close);
      } else {
        post_to_main(close);
      }
    });
    return;
  }
  // The label is copied into a string because the caller's view need not outlive the post to the
  // main loop.
  run_on_main([this, label = std::string(label)] {
    if (AppWindow* window = find_window(label)) window->request_close();
  });
}

// Reports failure as false for ShellHandle callers. The page's "autostart enable" operation
// instead lets the AppError reach handle_request's catch, which answers it as an error.
bool DesktopShell::enable_autostart() {
  try {
    autostart_.enable();
    return true;
  } catch (const AppError&) {
    return false;
  }
}

std::span<const ShellOperation> DesktopShell::operations() {
  using Json = nlohmann::ordered_json;
  // Captureless lambdas convert to the plain function pointer each row holds, so the table is
  // constexpr and shared by every call. Each handler either answers call.reply itself or hands it
  // to a dialog or the update service, which answers later.
  static constexpr ShellOperation table[] = {
      {"app", "version", [](DesktopShell&, const ShellCall& call) { call.reply.ok(kAppVersion); }},

      {"window", "minimize",
       [](DesktopShell& shell, const ShellCall& call) {
         shell.on_window(call, [](AppWindow& window) -> Json {
           window.minimize();
           return nullptr;
         });
       }},
      {"window", "toggleMaximize",
       [](DesktopShell& shell, const ShellCall& call) {
         shell.on_window(call, [](AppWindow& window) -> Json {
           window.toggle_maximize();
           return nullptr;
         });
       }},
      {"window", "close",
       [](DesktopShell& shell, const ShellCall& call) {
         shell.on_window(call, [](AppWindow& window) -> Json {
           window.request_close();
           return nullptr;
         });
       }},
      {"window", "startDragging",
       [](DesktopShell& shell, const ShellCall& call) {
         shell.on_window(call, [](AppWindow& window) -> Json {
           window.start_dragging();
           return nullptr;
         });
       }},
      {"window", "isMaximized",
       [](DesktopShell& shell, const ShellCall& call) {
         shell.on_window(call, [](AppWindow& window) -> Json { return window.is_maximized(); });
       }},

      {"print", "page",
       [](DesktopShell& shell, const ShellCall& call) {
         shell.on_window(call, [](AppWindow& window) -> Json {
           window.print();
           return nullptr;
         });
       }},

      {"webview", "setZoom",
       [](DesktopShell& shell, const ShellCall& call) {
         const double level = zoom_level_from(call.args);
         shell.on_window(call, [level](AppWindow& window) -> Json {
           window.set_zoom(level);
           return nullptr;
         });
       }},
      {"webview", "zoom",
       [](DesktopShell& shell, const ShellCall& call) {
         shell.on_window(call, [](AppWindow& window) -> Json { return window.zoom(); });
       }},

      {"autostart", "enable",
       [](DesktopShell& shell, const ShellCall& call) {
         shell.autostart_.enable();
         call.reply.ok(nullptr);
       }},
      {"autostart", "disable",
       [](DesktopShell& shell, const ShellCall& call) {
         shell.autostart_.disable();
         call.reply.ok(nullptr);
       }},
      {"autostart", "isEnabled",
       [](DesktopShell& shell, const ShellCall& call) { call.reply.ok(shell.autostart_.is_enabled()); }},

      {"updater", "check", [](DesktopShell& shell, const ShellCall& call) { shell.updates_->check(call.reply); }},
      {"updater", "downloadAndInstall",
       [](DesktopShell& shell, const ShellCall& call) {
         shell.updates_->download_and_install(call.window, call.reply);
       }},

      {"dialog", "open",
       [](DesktopShell& shell, const ShellCall& call) {
         const OpenDialogOptions options = read_open_options(call.args);
         // parent_window gives null when the asking window is gone, and the dialog then opens
         // without a parent.
         show_open_dialog(shell.parent_window(call), options, call.reply, shell.options_.automation);
       }},
      {"dialog", "save",
       [](DesktopShell& shell, const ShellCall& call) {
         const SaveDialogOptions options = read_save_options(call.args);
         show_save_dialog(shell.parent_window(call), options, call.reply, shell.options_.automation);
       }},
      {"dialog", "ask",
       [](DesktopShell& shell, const ShellCall& call) {
         show_question_dialog(shell.parent_window(call), read_question_options(call.args), call.reply);
       }},

      {"opener", "openUrl",
       [](DesktopShell&, const ShellCall& call) {
         open_external_link(external_link_from(call.args));
         call.reply.ok(nullptr);
       }},

      {"process", "relaunch",
       [](DesktopShell& shell, const ShellCall& call) {
         // Answered first, while the main loop still runs, since relaunch() ends it.
         call.reply.ok(nullptr);
         shell.relaunch();
       }},
  };
  return table;
}

// Example: kind "window" with op "maximize" has no row, but the kind is known, so the page gets
// "Unknown window operation maximize."; kind "foo" gives "Unknown request foo.". An exception from
// a handler or its argument readers becomes an error reply.
void DesktopShell::handle_request(const std::string& label, const PageRequest& request, const PageReply& reply) {
  // "invoke" bypasses the table: the back end's dispatch answers through a copy of reply, and
  // arg_fault is passed along with the arguments.
  if (request.kind == "invoke") {
    dispatch(*app_, request.command, request.args, [reply](Answer answer) { reply.answer(answer); },
             request.arg_fault);
    return;
  }
  const auto table = operations();
  const auto row = std::find_if(table.begin(), table.end(), [&](const ShellOperation& candidate) {
    return candidate.kind == request.kind && candidate.op == request.op;
  });
  if (row == table.end()) {
    const bool known_kind = std::any_of(table.begin(), table.end(),
                                        [&](const ShellOperation& candidate) { return candidate.kind == request.kind; });
    reply.error(known_kind ? "Unknown " + request.kind + " operation " + request.op + "."
                           : "Unknown request " + request.kind + ".");
    return;
  }
  try {
    row->handler(*this, ShellCall{label, request.args, reply});
  } catch (...) {
    reply.error(current_exception_as_app_error().display());
  }
}

// The window is found by the caller's label at call time, so a page whose window was destroyed
// gets an error reply. act's return value is the answer; actions with nothing to report return
// null.
void DesktopShell::on_window(const ShellCall& call, const std::function<nlohmann::ordered_json(AppWindow&)>& act) {
  AppWindow* window = find_window(call.window);
  if (!window) {
    call.reply.error("This window is gone.");
    return;
  }
  call.reply.ok(act(*window));
}

GtkWindow* DesktopShell::parent_window(const ShellCall& call) {
  AppWindow* window = find_window(call.window);
  return window ? window->gtk_window() : nullptr;
}

void DesktopShell::relaunch() {
  // The flag is set before quit() so it holds once the loop has ended; it is set even when a quit
  // is already under way.
  relaunch_requested_ = true;
  quit();
}

}  // namespace ombrelin::shell
