// Every command of the program, as data: name, arguments (read in this
// order before anything else), who may call it, whether it answers from one
// call or as a task, and the database thread it runs on (the writer's unless
// marked Lane::Readers). No command runs on the window's thread.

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

namespace ombrelin {

const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = {
      {"app_status", {}, Access::None, {}, Mode::Sync, &app::app_status_command, Lane::Readers},
      {"startup_status", {}, Access::None, {}, Mode::Sync, &app::startup_status_command, Lane::Readers},
      {"startup_report", {record_arg("stage", &app::read_startup_stage)}, Access::None, {}, Mode::Sync, &app::startup_report_command},
      {"local_email_login", {text_arg("email"), text_arg("password")}, Access::None, {}, Mode::Sync, &users::local_email_login_command},
      {"logout", {}, Access::None, {}, Mode::Sync, &users::logout_command},
      {"list_users", {}, Access::Roles, {kOwner, kManager}, Mode::Sync, &users::list_users_command, Lane::Readers},
      {"create_user", {record_arg("input", &users::read_user_input)}, Access::Roles, {kOwner, kManager}, Mode::Task, &users::create_user_command},
      {"update_user", {record_arg("input", &users::read_user_update)}, Access::SignedIn, {}, Mode::Task, &users::update_user_command},
      {"complete_setup", {record_arg("input", &setup::read_setup_input)}, Access::None, {}, Mode::Task, &setup::complete_setup_command},
      {"list_members", {opt_text_arg("search"), opt_text_arg("status"), opt_text_arg("plan")}, Access::Roles, {kOwner, kManager, kFrontDesk, kTrainer}, Mode::Sync, &members::list_members_command, Lane::Readers},
      {"get_member", {text_arg("id")}, Access::Roles, {kOwner, kManager, kFrontDesk, kTrainer}, Mode::Sync, &members::get_member_command},
      {"save_member", {record_arg("input", &members::read_member_input)}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &members::save_member_command},
      {"set_member_status", {text_arg("id"), text_arg("status")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &members::set_member_status_command},
      {"set_member_photo", {text_arg("id"), opt_text_arg("photo")}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &members::set_member_photo_command},
      {"reissue_member_card", {text_arg("id")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &members::reissue_member_card_command},
      {"list_packages", {opt_boolean_arg("includeInactive")}, Access::Roles, {kOwner, kManager, kFrontDesk, kTrainer}, Mode::Sync, &members::list_packages_command, Lane::Readers},
      {"save_package", {record_arg("input", &members::read_package_input)}, Access::Roles, {kOwner, kManager}, Mode::Sync, &members::save_package_command},
      {"list_payments", {opt_text_arg("status"), opt_text_arg("from"), opt_text_arg("to")}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &payments::list_payments_command, Lane::Readers},
      {"assign_package", {record_arg("input", &payments::read_assign_package_input)}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &payments::assign_package_command},
      {"add_charge", {record_arg("input", &payments::read_charge_input)}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &payments::add_charge_command},
      {"mark_payment_paid", {text_arg("id"), text_arg("method"), opt_text_arg("reference")}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &payments::mark_payment_paid_command},
      {"void_payment", {text_arg("id"), text_arg("reason")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &payments::void_payment_command},
      {"cancel_subscription", {text_arg("id"), text_arg("reason")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &payments::cancel_subscription_command},
      {"get_receipt_design", {}, Access::SignedIn, {}, Mode::Sync, &payments::get_receipt_design_command},
      {"save_receipt_design", {record_arg("design", &payments::read_receipt_design)}, Access::Roles, {kOwner, kManager}, Mode::Sync, &payments::save_receipt_design_command},
      {"get_receipt", {text_arg("paymentId")}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &payments::get_receipt_command},
      {"verify_receipt", {text_arg("code")}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &payments::verify_receipt_command},
      {"manual_check_in", {text_arg("memberId")}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &attendance::manual_check_in_command},
      {"qr_check_in", {text_arg("code")}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &attendance::qr_check_in_command},
      {"list_attendance", {opt_text_arg("from"), opt_text_arg("to"), opt_text_arg("memberId")}, Access::Roles, {kOwner, kManager, kFrontDesk, kTrainer}, Mode::Sync, &attendance::list_attendance_command, Lane::Readers},
      {"unknown_punches", {}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &attendance::unknown_punches_command, Lane::Readers},
      {"gateway_overview", {}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &gateway::gateway_overview_command, Lane::Readers},
      {"restart_gateway", {}, Access::Roles, {kOwner, kManager}, Mode::Sync, &gateway::restart_gateway_command},
      {"rename_device", {text_arg("id"), text_arg("name")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &gateway::rename_device_command},
      {"accept_device", {text_arg("id"), text_arg("address")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &gateway::accept_device_command},
      {"enroll_fingerprint", {text_arg("memberId"), opt_text_arg("deviceSerial")}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &attendance::enroll_fingerprint_command},
      {"link_device_user", {text_arg("memberId"), text_arg("deviceUserId")}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &attendance::link_device_user_command},
      {"remove_fingerprint", {text_arg("memberId"), boolean_arg("deleteFromDevice")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &attendance::remove_fingerprint_command},
      {"list_device_commands", {}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &gateway::list_device_commands_command, Lane::Readers},
      {"cancel_device_command", {integer_arg("id")}, Access::Roles, {kOwner, kManager, kFrontDesk}, Mode::Sync, &gateway::cancel_device_command_command},
      {"enroll_staff_fingerprint", {text_arg("userId"), opt_text_arg("deviceSerial")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &attendance::enroll_staff_fingerprint_command},
      {"link_staff_device_user", {text_arg("userId"), text_arg("deviceUserId")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &attendance::link_staff_device_user_command},
      {"remove_staff_fingerprint", {text_arg("userId"), boolean_arg("deleteFromDevice")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &attendance::remove_staff_fingerprint_command},
      {"staff_attendance_month", {text_arg("month")}, Access::Roles, {kOwner}, Mode::Sync, &payroll::staff_attendance_month_command},
      {"save_attendance_correction", {record_arg("input", &payroll::read_correction_input)}, Access::Roles, {kOwner}, Mode::Sync, &payroll::save_attendance_correction_command},
      {"delete_attendance_correction", {text_arg("id")}, Access::Roles, {kOwner}, Mode::Sync, &payroll::delete_attendance_correction_command},
      {"list_salary_configs", {}, Access::Roles, {kOwner}, Mode::Sync, &payroll::list_salary_configs_command, Lane::Readers},
      {"save_salary_config", {text_arg("userId"), record_arg("config", &payroll::read_salary_config_dto)}, Access::Roles, {kOwner}, Mode::Sync, &payroll::save_salary_config_command},
      {"get_payroll_month_rules", {text_arg("period")}, Access::Roles, {kOwner}, Mode::Sync, &payroll::get_payroll_month_rules_command},
      {"save_payroll_month_rules", {text_arg("period"), boolean_arg("enableBonuses"), integer_arg("bonusMultiplier")}, Access::Roles, {kOwner}, Mode::Sync, &payroll::save_payroll_month_rules_command},
      {"list_payroll_runs", {}, Access::Roles, {kOwner}, Mode::Sync, &payroll::list_payroll_runs_command, Lane::Readers},
      {"get_payroll_run", {text_arg("id")}, Access::Roles, {kOwner}, Mode::Sync, &payroll::get_payroll_run_command},
      {"create_payroll_run", {text_arg("period")}, Access::Roles, {kOwner}, Mode::Sync, &payroll::create_payroll_run_command},
      {"recalculate_payroll_run", {text_arg("id")}, Access::Roles, {kOwner}, Mode::Sync, &payroll::recalculate_payroll_run_command},
      {"update_payslip", {text_arg("id"), integer_arg("bonusCents"), integer_arg("deductionCents"), opt_text_arg("notes")}, Access::Roles, {kOwner}, Mode::Sync, &payroll::update_payslip_command},
      {"approve_payroll_run", {text_arg("id")}, Access::Roles, {kOwner}, Mode::Sync, &payroll::approve_payroll_run_command},
      {"mark_payroll_paid", {text_arg("id"), text_arg("method")}, Access::Roles, {kOwner}, Mode::Sync, &payroll::mark_payroll_paid_command},
      {"void_payroll_run", {text_arg("id"), text_arg("reason")}, Access::Roles, {kOwner}, Mode::Sync, &payroll::void_payroll_run_command},
      {"get_settings", {}, Access::SignedIn, {}, Mode::Sync, &settings::get_settings_command, Lane::Readers},
      {"update_settings", {record_arg("input", &settings::read_gym_settings)}, Access::Roles, {kOwner, kManager}, Mode::Task, &settings::update_settings_command},
      {"get_opening_hours", {}, Access::SignedIn, {}, Mode::Sync, &dashboard::get_opening_hours_command},
      {"save_opening_hours", {record_arg("days", &dashboard::read_opening_days)}, Access::Roles, {kOwner, kManager}, Mode::Sync, &dashboard::save_opening_hours_command},
      {"create_backup", {text_arg("path")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &backup::create_backup_command},
      {"list_auto_backups", {}, Access::Roles, {kOwner, kManager}, Mode::Sync, &backup::list_auto_backups_command, Lane::Readers},
      {"restore_backup", {text_arg("path"), opt_text_arg("ownerPassword")}, Access::Own, {}, Mode::Task, &backup::restore_backup_command},
      {"export_data", {text_arg("path")}, Access::Roles, {kOwner}, Mode::Sync, &backup::export_data_command, Lane::Readers},
      {"dashboard_summary", {}, Access::Roles, {kOwner, kManager, kFrontDesk, kTrainer}, Mode::Sync, &dashboard::dashboard_summary_command, Lane::Readers},
      {"list_audit_log", {opt_integer_arg("limit")}, Access::Roles, {kOwner, kManager}, Mode::Sync, &dashboard::list_audit_log_command, Lane::Readers},
  };
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : command_table()) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

}  // namespace ombrelin
