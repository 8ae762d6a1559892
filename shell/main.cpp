// The desktop program: one instance per user, the back end behind two web
// view windows and a tray icon. Start-up failures end it with one line on
// standard error and a non-zero exit.

#include <cstdio>
#include <gtk/gtk.h>
#include <string>
#include <vector>

#include "app/data_dir.hpp"
#include "config/app_config.hpp"
#include "autostart.hpp"
#include "desktop_shell.hpp"
#include "relaunch.hpp"
#include "single_instance.hpp"
#include "update_trial.hpp"

namespace {

struct Outcome {
  int exit_code = 0;
  bool relaunch = false;
  std::filesystem::path data_folder;
};

Outcome run(int argc, char** argv, const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  using namespace ombrelin;
  const shell::LaunchOptions options = shell::read_launch_options(argc, argv);
  shell::DesktopShell* running = nullptr;
  try {
    const auto primary = primary_data_dir();
    // The web views keep their storage in primary, whichever folder holds
    // the data.
    make_private_dir(primary);
    const auto data_folder = choose_data_dir(primary);
    // An update on trial that overran its deadline is not waited for.
    shell::end_overdue_trial(program, data_folder, arguments);
    // A later launch, with whatever arguments, only brings this one's main
    // window to the front.
    auto claim = shell::SingleInstance::claim(data_folder, [&running] {
      if (running) running->show_main_window();
    });
    if (!claim) return {};
    // Before the database opens: a program on trial keeps the data of before.
    shell::TrialWatch trial(program, data_folder, arguments);
    if (!gtk_init_check(&argc, &argv)) throw AppError::shell("cannot open the display");

    shell::DesktopShell desktop(options, primary, program);
    Application app(desktop, {.show_windows = options.show_windows});
    running = &desktop;
    desktop.setup(app, std::move(claim->lock));
    // Set up and running: an update installed before this start has proven
    // itself, and the program it replaced can go.
    trial.confirm();
    gtk_main();
    running = nullptr;
    // The pages take no more events.
    desktop.stop_events();
    app.shutdown();
    return {0, desktop.relaunch_requested(), data_folder};
  } catch (...) {
    running = nullptr;
    const AppError error = current_exception_as_app_error();
    std::fprintf(stderr, "error while running %s: %s\n", kAppName, error.display().c_str());
    return {1, false, {}};
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Taken before anything runs: an update replaces the file behind this path,
  // and a relaunch starts it with the same arguments.
  std::filesystem::path program;
  try {
    program = ombrelin::shell::Autostart::current_program();
  } catch (...) {
    std::fprintf(stderr, "error while running %s: %s\n", ombrelin::kAppName,
                 ombrelin::current_exception_as_app_error().display().c_str());
    return 1;
  }
  const std::vector<std::string> arguments(argv, argv + argc);
  const Outcome outcome = run(argc, argv, program, arguments);
  if (!outcome.relaunch) return outcome.exit_code;
  // Everything of this run (gateway, database, windows, the single-instance
  // lock) is let go by now.
  try {
    return ombrelin::shell::relaunch_program(program, arguments, outcome.data_folder);
  } catch (const ombrelin::AppError& error) {
    std::fprintf(stderr, "error while running %s: %s\n", ombrelin::kAppName, error.display().c_str());
  }
  return 1;
}
