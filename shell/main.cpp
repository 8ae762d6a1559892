// The desktop program: one instance per user, the back end behind two web
// view windows and a tray icon. Start-up failures end it with one line on
// standard error and a non-zero exit.

#include <cstdio>
#include <gtk/gtk.h>

#include "app/data_dir.hpp"
#include "config/app_config.hpp"
#include "desktop_shell.hpp"
#include "single_instance.hpp"

namespace {

int run(int argc, char** argv) {
  using namespace ombrelin;
  const shell::LaunchOptions options = shell::read_launch_options(argc, argv);
  shell::DesktopShell* running = nullptr;
  try {
    const auto primary = primary_data_dir();
    // The web views keep their storage in primary, whichever folder holds
    // the data.
    make_private_dir(primary);
    // A later launch, with whatever arguments, only brings this one's main
    // window to the front.
    auto claim = shell::SingleInstance::claim(choose_data_dir(primary), [&running] {
      if (running) running->show_main_window();
    });
    if (!claim) return 0;
    if (!gtk_init_check(&argc, &argv)) throw AppError::shell("cannot open the display");

    shell::DesktopShell desktop(options, primary);
    Application app(desktop, {.show_windows = options.show_windows});
    running = &desktop;
    desktop.setup(app, std::move(claim->lock));
    gtk_main();
    running = nullptr;
    app.shutdown();
    return 0;
  } catch (...) {
    running = nullptr;
    const AppError error = current_exception_as_app_error();
    std::fprintf(stderr, "error while running %s: %s\n", kAppName, error.display().c_str());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
