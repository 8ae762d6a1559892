#include "app/builtin_commands.hpp"

#include "app/application.hpp"
#include "core/json_read.hpp"
#include "config/app_config.hpp"
#include "db/gym.hpp"

namespace ombrelin::app {

Result app_status_command(CommandContext& ctx) {
  // The file as start-up found it is not read: its setup and gym name cannot
  // be told, and nobody can be signed in.
  if (auto problem = ctx.state().db->problem()) {
    return Result{{"setupComplete", false},
                  {"user", nullptr},
                  {"gymName", nullptr},
                  {"version", kAppVersion},
                  {"databaseProblem", std::move(*problem)},
                  {"backupWarning", nullptr}};
  }
  // Asked by every page load and sign-in refresh: a read connection, so that
  // it never waits for a terminal's upload holding the writer.
  auto conn = ctx.state().db->read();
  Result gym_name = nullptr;
  if (auto row = db::query_optional_row(*conn, "SELECT name FROM tenant LIMIT 1")) {
    gym_name = db::text(*row, 0);
  }
  const bool setup_complete = is_setup_complete(*conn);
  auto user = ctx.state().session.get();
  return Result{{"setupComplete", setup_complete},
                {"user", to_json(user)},
                {"gymName", std::move(gym_name)},
                {"version", kAppVersion},
                {"databaseProblem", nullptr},
                {"backupWarning", json_or_null(ctx.state().backup_warning.current(ctx.state().db->replacements()))}};
}

Result startup_status_command(CommandContext& ctx) { return to_json(ctx.host.startup().snapshot()); }

Result startup_report_command(CommandContext& ctx) {
  const auto stage = ctx.args.record<StartupStage>("stage");
  if (stage != StartupStage::Workspace && stage != StartupStage::Interface) {
    throw AppError::msg("This startup step is reported by the app itself.");
  }
  ctx.host.mark_startup_stage(stage);
  return nullptr;
}

std::any read_startup_stage(const nlohmann::json& value) {
  return static_cast<StartupStage>(json_read::variant_index(value, kStartupStageNames));
}

shape::Shape app_status_result() {
  using namespace shape;
  return record("AppStatus", {{"setupComplete", boolean()},
                              {"user", nullable(session_user_shape())},
                              {"gymName", nullable(text())},
                              {"version", text()},
                              {"databaseProblem", nullable(text())},
                              {"backupWarning", nullable(text())}});
}

shape::Shape startup_status_result() { return startup_progress_shape(); }

}  // namespace ombrelin::app
