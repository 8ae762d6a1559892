#include "app/builtin_commands.hpp"

#include "app/application.hpp"
#include "core/json_read.hpp"
#include "config/app_config.hpp"
#include "db/gym.hpp"
#include "gateway/settings.hpp"

namespace ombrelin::app {

Result app_status_command(CommandContext& ctx) {
  auto conn = ctx.state().db->lock();
  Result gym_name = nullptr;
  if (auto row = db::query_optional_row(*conn, "SELECT name FROM tenant LIMIT 1")) {
    gym_name = db::text(*row, 0);
  }
  const bool setup_complete = is_setup_complete(*conn);
  // Database lock first, then the session lock: the one allowed nesting.
  auto user = ctx.state().session.get();
  return Result{{"setupComplete", setup_complete},
                {"user", to_json(user)},
                {"gymName", std::move(gym_name)},
                {"version", kAppVersion}};
}

Result get_settings_command(CommandContext& ctx) {
  auto conn = ctx.state().db->lock();
  auto row = db::query_row(*conn,
                           "SELECT t.name, t.owner_name, t.email, t.phone, t.address, t.currency, b.name, b.timezone "
                           "FROM tenant t JOIN branch b ON b.tenant_id = t.id");
  return Result{{"gymName", db::text(row, 0)},
                {"ownerName", json_or_null(db::opt_text(row, 1))},
                {"email", json_or_null(db::opt_text(row, 2))},
                {"phone", json_or_null(db::opt_text(row, 3))},
                {"address", json_or_null(db::opt_text(row, 4))},
                {"currency", db::text(row, 5)},
                {"branchName", db::text(row, 6)},
                {"timezone", db::text(row, 7)},
                {"gatewayPort", read_gateway_port(*conn)},
                {"duplicateWindowMinutes", read_repeat_window(*conn)},
                {"allowManualCheckin", manual_checkin_allowed(*conn)}};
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
  const std::string name = json_read::text(value);
  if (auto stage = parse_stage(name)) return *stage;
  throw json_read::Mismatch("unknown variant `" + name +
                            "`, expected one of `DATABASE`, `BACKUP`, `GATEWAY`, `WORKSPACE`, `INTERFACE`");
}

}  // namespace ombrelin::app
