// Every command of the program, as data: name, arguments (read in this
// order before anything else), who may call it, whether it answers from one
// call or as a task, the declared shape of what it answers, and the database
// thread it runs on (the writer's unless marked Lane::Readers). No command
// runs on the window's thread. Every command that only reads is on the
// readers' lane; one that stays on the writer's without writing, or that
// records something from the readers' lane, says why in its reason field. A
// command that stores what it draws from the punches (a pay run, a new
// terminal user number, punches a link turns into attendance) runs on the
// writer's thread between terminal uploads (Lane::WriterBetweenUploads). A
// command that hashes a password or PIN names the stage that does it off the
// writer's thread, and whether it signs someone in.

#include <algorithm>
#include <iterator>

#include "app/builtin_commands.hpp"

#include "app/command_table.hpp"
#include "users/commands.hpp"
#include "setup/commands.hpp"
#include "settings/commands.hpp"
#include "members/commands.hpp"
#include "payments/commands.hpp"
#include "attendance/commands.hpp"
#include "gateway/commands.hpp"
#include "payroll/commands.hpp"
#include "dashboard/commands.hpp"
#include "backup/commands.hpp"
#include "backup/backup_folder.hpp"
#include "attendance/fingerprint_links.hpp"
#include "attendance/punch_event.hpp"
#include "payments/receipt_design.hpp"
#include "payroll/month_rules.hpp"
#include "payroll/pay_runs.hpp"
#include "payroll/salary_config.hpp"

namespace ombrelin {

// Built once, on the first call, as a function-local static; C++ makes that first construction
// happen exactly once even when several threads call at the same time. Each row gives, in order:
// name, the argument specs, access, roles (used only with Access::Roles), mode, handler, result
// shape, then optionally the lane, a reason text, the hashing stage and a trailing flag. For
// example, "local_email_login" has the stage {&users::prepare_local_email_login, true}, so its
// hashing stage is also marked as signing someone in. "logout" and "restore_backup" end with true
// and are the session-ending calls that CommandLanes holds behind a hashing call.
const std::vector<CommandSpec>& command_table() {
  // Nothing changes the vector after it is built, so the addresses of its rows stay valid until
  // the program ends. find_command hands those addresses out. Rows that stop after the result
  // shape, such as "save_member", give no lane, reason or stage. Roles are plain strings checked
  // against the caller: "staff_attendance_month" and the other payroll rows accept only kOwner,
  // while the member reads accept all four roles. "restore_backup" uses Access::Own, so its body
  // decides who may call it, with the optional ownerPassword among its arguments.
  static const std::vector<CommandSpec> table = {
      {"app_status", {}, Access::None, {}, Mode::Sync, &app::app_status_command, &app::app_status_result, Lane::Readers},
      {"startup_status", {}, Access::None, {}, Mode::Sync, &app::startup_status_command, &app::startup_status_result, Lane::Readers},
      {"startup_report", {record_arg("stage", &app::read_startup_stage, &startup_stage_shape)}, Access::None, {}, Mode::Sync, &app::startup_report_command, &shape::null, Lane::Readers},
      {"local_email_login", {text_arg("email"), text_arg("password")}, Access::None, {}, Mode::Sync, &users::local_email_login_command, &shape::boolean, Lane::Writer, {}, {&users::prepare_local_email_login, true}},
      {"logout", {}, Access::None, {}, Mode::Sync, &users::logout_command, &shape::null, Lane::Writer, "changes the session, not the database: a call made after it must see it", {}, true},
      {"list_users", {}, Access::Roles, {kOwner, kManager}, Mode::Sync, &users::list_users_command, &users::list_users_result, Lane::Readers},
      {"create_user", {record_arg("input", &users::read_user_input, &users::user_input_shape)}, Access::Roles, {kOwner, kManager}, Mode::Task, &users::create_user_command, &shape::text, Lane::Writer, {}, {&users::prepare_create_user}},
      {"update_user", {record_arg("input", &users::read_user_update, &users::user_update_shape)}, Access::SignedIn, {}, Mode::Task, &users::update_user_command, &shape::null, Lane::Writer, {}, {&users::prepare_update_user}},
      {"complete_setup", {record_arg("input", &setup::read_setup_input, &setup::setup_input_shape)}, Access::None, {}, Mode::Task, &setup::complete_setup_command, &session_user_shape, Lane::Writer, {}, {&setup::prepare_complete_setup, true}},
      {"list_members", {opt_text_arg("search"), opt_text_arg("status"), opt_text_arg("plan"), opt_integer_arg("limit")}, Access::Roles, {kOwner, kManager, kFrontDesk, kTrainer}, Mode::Sync, &members::list_members_command, &members::list_members_result, Lane::Readers},
      {"get_member", {text_arg("id")}, Access::Roles, {kOwner, kManager, kFrontDesk, kTrainer}, Mode::Sync, &members::get_member_command, &members::get_member_result, Lane::Readers, "a member without a card code gets one, on the writer"},
      {"save_member", {record_arg("input", &members::read_member_input, &members::member_input_shape)}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &members::save_member_command, &shape::text},
      {"set_member_status", {text_arg("id"), text_arg("status")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &members::set_member_status_command, &shape::null},
      {"set_member_photo", {text_arg("id"), opt_text_arg("photo")}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &members::set_member_photo_command, &shape::null},
      {"reissue_member_card", {text_arg("id")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &members::reissue_member_card_command, &shape::text},
      {"list_packages", {opt_boolean_arg("includeInactive")}, Access::Roles, {kOwner, kManager, kFrontDesk, kTrainer}, Mode::Sync, &members::list_packages_command, &members::list_packages_result, Lane::Readers},
      {"save_package", {record_arg("input", &members::read_package_input, &members::package_input_shape)}, Access::Roles, {kOwner, kManager}, Mode::Sync, &members::save_package_command, &shape::text},
      {"list_payments", {opt_text_arg("status"), opt_text_arg("from"), opt_text_arg("to")}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &payments::list_payments_command, &payments::list_payments_result, Lane::Readers},
      {"assign_package", {record_arg("input", &payments::read_assign_package_input, &payments::assign_package_input_shape)}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &payments::assign_package_command, &payments::assign_package_result},
      {"add_charge", {record_arg("input", &payments::read_charge_input, &payments::charge_input_shape)}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &payments::add_charge_command, &shape::text},
      {"mark_payment_paid", {text_arg("id"), text_arg("method"), opt_text_arg("reference")}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &payments::mark_payment_paid_command, &shape::text},
      {"void_payment", {text_arg("id"), text_arg("reason")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &payments::void_payment_command, &shape::null},
      {"cancel_subscription", {text_arg("id"), text_arg("reason")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &payments::cancel_subscription_command, &shape::null},
      {"get_receipt_design", {}, Access::SignedIn, {}, Mode::Sync, &payments::get_receipt_design_command, &payments::receipt_design_shape, Lane::Readers},
      {"save_receipt_design", {record_arg("design", &payments::read_receipt_design, &payments::receipt_design_shape)}, Access::Roles, {kOwner, kManager}, Mode::Sync, &payments::save_receipt_design_command, &payments::receipt_design_shape},
      {"get_receipt", {text_arg("paymentId")}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &payments::get_receipt_command, &payments::get_receipt_result, Lane::Readers, "the first lookup after the signing key went missing makes one, on the writer"},
      {"verify_receipt", {text_arg("code")}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &payments::verify_receipt_command, &payments::verify_receipt_result, Lane::Readers, "the first lookup after the signing key went missing makes one, on the writer"},
      {"manual_check_in", {text_arg("memberId")}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &attendance::manual_check_in_command, &attendance::punch_event_shape},
      {"qr_check_in", {text_arg("code")}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &attendance::qr_check_in_command, &attendance::punch_event_shape},
      {"list_attendance", {opt_text_arg("from"), opt_text_arg("to"), opt_text_arg("memberId")}, Access::Roles, {kOwner, kManager, kFrontDesk, kTrainer}, Mode::Sync, &attendance::list_attendance_command, &attendance::list_attendance_result, Lane::Readers},
      {"count_attendance", {opt_text_arg("from"), opt_text_arg("to")}, Access::Roles, {kOwner, kManager, kFrontDesk, kTrainer}, Mode::Sync, &attendance::count_attendance_command, &attendance::count_attendance_result, Lane::Readers},
      {"unknown_punches", {}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &attendance::unknown_punches_command, &attendance::unknown_punches_result, Lane::Readers},
      {"gateway_overview", {}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &gateway::gateway_overview_command, &gateway::gateway_overview_result, Lane::Readers},
      {"restart_gateway", {}, Access::Roles, {kOwner, kManager}, Mode::Sync, &gateway::restart_gateway_command, &shape::null, Lane::Writer, "changes the gateway, not the database, in the order of the other calls that restart it"},
      {"rename_device", {text_arg("id"), text_arg("name")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &gateway::rename_device_command, &shape::null},
      {"accept_device", {text_arg("id"), text_arg("address")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &gateway::accept_device_command, &shape::null},
      {"dismiss_device", {text_arg("id")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &gateway::dismiss_device_command, &shape::null},
      {"enroll_fingerprint", {text_arg("memberId"), opt_text_arg("deviceSerial")}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &attendance::enroll_fingerprint_command, &attendance::enroll_result_shape, Lane::WriterBetweenUploads},
      {"link_device_user", {text_arg("memberId"), text_arg("deviceUserId")}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &attendance::link_device_user_command, &shape::integer, Lane::WriterBetweenUploads},
      {"remove_fingerprint", {text_arg("memberId"), boolean_arg("deleteFromDevice")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &attendance::remove_fingerprint_command, &shape::null},
      {"list_device_commands", {}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &gateway::list_device_commands_command, &gateway::list_device_commands_result, Lane::Readers},
      {"cancel_device_command", {integer_arg("id")}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &gateway::cancel_device_command_command, &shape::null},
      {"enroll_staff_fingerprint", {text_arg("userId"), opt_text_arg("deviceSerial")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &attendance::enroll_staff_fingerprint_command, &attendance::enroll_result_shape, Lane::WriterBetweenUploads},
      {"link_staff_device_user", {text_arg("userId"), text_arg("deviceUserId")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &attendance::link_staff_device_user_command, &shape::integer, Lane::WriterBetweenUploads},
      {"remove_staff_fingerprint", {text_arg("userId"), boolean_arg("deleteFromDevice")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &attendance::remove_staff_fingerprint_command, &shape::null},
      {"staff_attendance_month", {text_arg("month")}, Access::Roles, {kOwner}, Mode::Sync, &payroll::staff_attendance_month_command, &payroll::staff_attendance_month_result, Lane::Readers},
      {"save_attendance_correction", {record_arg("input", &payroll::read_correction_input, &payroll::correction_input_shape)}, Access::Roles, {kOwner}, Mode::Sync, &payroll::save_attendance_correction_command, &shape::null},
      {"delete_attendance_correction", {text_arg("id")}, Access::Roles, {kOwner}, Mode::Sync, &payroll::delete_attendance_correction_command, &shape::null},
      {"list_salary_configs", {}, Access::Roles, {kOwner}, Mode::Sync, &payroll::list_salary_configs_command, &payroll::list_salary_configs_result, Lane::Readers},
      {"save_salary_config", {text_arg("userId"), record_arg("config", &payroll::read_salary_config_dto, &payroll::salary_config_input_shape)}, Access::Roles, {kOwner}, Mode::Sync, &payroll::save_salary_config_command, &shape::null},
      {"get_payroll_month_rules", {text_arg("period")}, Access::Roles, {kOwner}, Mode::Sync, &payroll::get_payroll_month_rules_command, &payroll::month_rules_shape, Lane::Readers},
      {"save_payroll_month_rules", {text_arg("period"), boolean_arg("enableBonuses"), integer_arg("bonusMultiplier")}, Access::Roles, {kOwner}, Mode::Sync, &payroll::save_payroll_month_rules_command, &shape::null},
      {"list_payroll_runs", {}, Access::Roles, {kOwner}, Mode::Sync, &payroll::list_payroll_runs_command, &payroll::list_payroll_runs_result, Lane::Readers},
      {"get_payroll_run", {text_arg("id")}, Access::Roles, {kOwner}, Mode::Sync, &payroll::get_payroll_run_command, &payroll::pay_run_view_shape, Lane::Readers},
      {"create_payroll_run", {text_arg("period")}, Access::Roles, {kOwner}, Mode::Sync, &payroll::create_payroll_run_command, &payroll::pay_run_view_shape, Lane::WriterBetweenUploads},
      {"recalculate_payroll_run", {text_arg("id")}, Access::Roles, {kOwner}, Mode::Sync, &payroll::recalculate_payroll_run_command, &payroll::pay_run_view_shape, Lane::WriterBetweenUploads},
      {"update_payslip", {text_arg("id"), integer_arg("bonusCents"), integer_arg("deductionCents"), opt_text_arg("notes")}, Access::Roles, {kOwner}, Mode::Sync, &payroll::update_payslip_command, &shape::null},
      {"approve_payroll_run", {text_arg("id")}, Access::Roles, {kOwner}, Mode::Sync, &payroll::approve_payroll_run_command, &shape::null, Lane::WriterBetweenUploads},
      {"mark_payroll_paid", {text_arg("id"), text_arg("method")}, Access::Roles, {kOwner}, Mode::Sync, &payroll::mark_payroll_paid_command, &shape::null},
      {"void_payroll_run", {text_arg("id"), text_arg("reason")}, Access::Roles, {kOwner}, Mode::Sync, &payroll::void_payroll_run_command, &shape::null},
      {"get_settings", {}, Access::SignedIn, {}, Mode::Sync, &settings::get_settings_command, &settings::gym_settings_shape, Lane::Readers},
      {"update_settings", {record_arg("input", &settings::read_gym_settings, &settings::gym_settings_shape)}, Access::Roles, {kOwner, kManager}, Mode::Task, &settings::update_settings_command, &shape::null},
      {"get_opening_hours", {}, Access::SignedIn, {}, Mode::Sync, &dashboard::get_opening_hours_command, &dashboard::opening_days_shape, Lane::Readers},
      {"save_opening_hours", {record_arg("days", &dashboard::read_opening_days, &dashboard::opening_days_shape)}, Access::Roles, {kOwner, kManager}, Mode::Sync, &dashboard::save_opening_hours_command, &shape::null},
      {"create_backup", {text_arg("path")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &backup::create_backup_command, &backup::backup_entry_shape, Lane::Readers, "its audit row is written on the writer once it is free"},
      {"list_auto_backups", {}, Access::Roles, {kOwner, kManager}, Mode::Sync, &backup::list_auto_backups_command, &backup::list_auto_backups_result, Lane::Readers},
      {"restore_backup", {text_arg("path"), opt_text_arg("ownerPassword")}, Access::Own, {}, Mode::Task, &backup::restore_backup_command, &shape::null, Lane::Writer, {}, {}, true},
      {"export_data", {text_arg("path")}, Access::Roles, {kOwner}, Mode::Sync, &backup::export_data_command, &backup::export_data_result, Lane::Readers, "its audit row is written on the writer once it is free"},
      {"dashboard_summary", {}, Access::Roles, {kOwner, kManager, kFrontDesk, kTrainer}, Mode::Sync, &dashboard::dashboard_summary_command, &dashboard::dashboard_summary_result, Lane::Readers},
      {"list_audit_log", {opt_integer_arg("limit")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &dashboard::list_audit_log_command, &dashboard::list_audit_log_result, Lane::Readers},
  };
  // Returned by const reference, so callers never copy the roughly seventy rows.
  return table;
}

// Lists the events the backend pushes to the pages, each with the shape of its payload. The reload
// event carries null, so a page learns from it only that it should fetch again. Like the command
// table, it is built once and then only read.
const std::vector<EventSpec>& event_table() {
  // Each entry pairs an event name constant with its shape function, in the same way a command row
  // pairs a handler with its result shape.
  static const std::vector<EventSpec> table = {
      {attendance::kPunchEvent, &attendance::punch_event_shape},
      {gateway::kDeviceSeenEvent, &gateway::device_seen_shape},
      {gateway::kDeviceCommandEvent, &gateway::device_command_shape},
      {kStartupProgressEvent, &startup_progress_shape},
      {kEventsReloadEvent, &shape::null},
  };
  // The same reference on every call; the entries are fixed once the table is built.
  return table;
}

// Looks a command up by its exact, case-sensitive name. A null result means the name is unknown:
// invoke_handler then returns false, and dispatch answers "Command <name> not found". An empty
// name also gives null, since every row has a non-empty name.
const CommandSpec* find_command(std::string_view name) {
  // A linear scan in table order. With this many rows it costs a few dozen string comparisons per
  // call, which is small next to the database work the call then does.
  for (const auto& spec : command_table()) {
    // The first row whose name matches wins. The pointer points into the static table, so it stays
    // valid after this function returns.
    if (spec.name == name) return &spec;
  }
  // Reached only when no row matched, for example with a misspelled name from a page.
  return nullptr;
}

// True for the few commands that still run while start-up left the database with a problem. Every
// other command answers with the problem's text instead. app_status reports the problem without
// reading the file, and startup_status and startup_report touch only the start-up record. logout
// changes only the session. restore_backup is the way to replace the damaged contents, after which
// the gateway can start.
bool answers_over_database_problem(std::string_view name) {
  // string_view constants, compared by their characters. "restore_backup" here matches the row of
  // that name only because the text is exactly the same, so renaming a command in the table
  // without changing it here would shut that command out while a problem stands.
  static constexpr std::string_view kOpen[] = {"app_status", "startup_status", "startup_report", "logout",
                                               "restore_backup"};
  // std::find returns the end iterator when no element is equal, which gives false.
  return std::find(std::begin(kOpen), std::end(kOpen), name) != std::end(kOpen);
}

}  // namespace ombrelin
