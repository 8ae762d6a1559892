/*
 * Holds the copy's rows and app_meta settings to the length, range and amount limits the program's
 * forms, settings and terminal gateway keep. Three constant lists name text limits, integer ranges
 * and amount columns. row_scans folds them into one OR condition per table with bound values, so
 * each table is read by a single EXISTS query. Settings must be exact decimal text within their
 * range, and the terminal lists must be JSON that names only known devices. limited_columns
 * exposes the same lists as "table.column" names. Any breach throws foreign_changes.
 */
#include "backup/restore_limit_checks.hpp"

#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "attendance/fingerprint_links.hpp"
#include "backup/restore_data_checks.hpp"
#include "core/amounts.hpp"
#include "core/text_limits.hpp"
#include "core/time_zones.hpp"
#include "dashboard/opening_hours.hpp"
#include "db/meta.hpp"
#include "gateway/request_text.hpp"
#include "members/member_input.hpp"
#include "members/packages.hpp"
#include "payments/receipt_design.hpp"
#include "payroll/month_rules.hpp"
#include "payroll/payslip_math.hpp"
#include "settings/attendance_settings.hpp"
#include "terminals/terminal_registry.hpp"

namespace ombrelin::backup {
namespace {

void require(bool holds) {
  if (!holds) throw foreign_changes();
}

// A stored text column and the limit its form puts on it.
struct TextLimit {
  // Table and column names are pasted into the scan's SQL as they stand, so they must be plain
  // identifiers like those in these constant lists.
  std::string_view table;
  std::string_view column;
  std::size_t limit;
};

// Each entry becomes one length(column) > ?n term in its table's scan. A null value has a null
// length, so an absent optional text never breaks its limit.
constexpr std::array kTextLimits = std::to_array<TextLimit>({
    {"tenant", "name", kNameLimit},
    {"tenant", "owner_name", kNameLimit},
    {"tenant", "email", kEmailLimit},
    {"tenant", "phone", kPhoneLimit},
    {"tenant", "address", kAddressLimit},
    {"branch", "name", kNameLimit},
    {"branch", "phone", kPhoneLimit},
    {"branch", "address", kAddressLimit},
    {"users", "full_name", kNameLimit},
    {"users", "username", kNameLimit},
    {"users", "email", kEmailLimit},
    {"users", "phone", kPhoneLimit},
    {"membership_packages", "name", kNameLimit},
    {"membership_packages", "description", kDescriptionLimit},
    {"members", "full_name", kNameLimit},
    {"members", "email", kEmailLimit},
    {"members", "phone", kPhoneLimit},
    {"members", "gender", kPhoneLimit},
    {"members", "address", kAddressLimit},
    {"members", "emergency_contact", kAddressLimit},
    {"members", "notes", kNotesLimit},
    {"members", "photo", members::kMaxPhotoBytes},
    {"member_subscriptions", "package_name", kNameLimit},
    // A plan sale's description is the package's name and its dates.
    {"payments", "description", kDescriptionLimit},
    {"payments", "reference", kReferenceLimit},
    {"payments", "notes", kNotesLimit},
    {"payments", "void_reason", kReasonLimit},
    {"devices", "name", kNameLimit},
    {"staff_attendance_corrections", "reason", kReasonLimit},
    // A payslip copies the staff member's name.
    {"payslips", "staff_name", kNameLimit},
    {"payslips", "notes", kNotesLimit},
    {"payroll_runs", "void_reason", kReasonLimit},
    // The gym's currency, copied into what is priced in it.
    {"tenant", "currency", kCurrencyCodeLength},
    {"membership_packages", "currency", kCurrencyCodeLength},
    {"member_subscriptions", "currency", kCurrencyCodeLength},
    {"payments", "currency", kCurrencyCodeLength},
    {"payroll_runs", "currency", kCurrencyCodeLength},
    // What terminals send: their serial and the user numbers they keep.
    {"devices", "serial_number", gateway::kMaxSerialLength},
    {"device_events", "device_serial", gateway::kMaxSerialLength},
    {"attendance", "device_serial", gateway::kMaxSerialLength},
    {"biometric_mappings", "device_serial", gateway::kMaxSerialLength},
    {"staff_device_users", "device_serial", gateway::kMaxSerialLength},
    {"device_commands", "device_serial", gateway::kMaxSerialLength},
    {"device_events", "device_user_id", attendance::kMaxDeviceUserIdLength},
    {"biometric_mappings", "device_user_id", attendance::kMaxDeviceUserIdLength},
    {"staff_device_users", "device_user_id", attendance::kMaxDeviceUserIdLength},
    {"device_commands", "device_user_id", attendance::kMaxDeviceUserIdLength},
});

// A whole-number column, the range its commands keep it in, and the rows
// the range is for (empty: every row).
struct IntegerRange {
  std::string_view table;
  std::string_view column;
  int64_t lowest;
  int64_t highest;
  // This is added to the range test with AND, so only rows meeting it are held to the range.
  // bonus_rate has two entries: every row stays within the cents bound, and PERCENTAGE rows must
  // also stay within kMaxPercentageBonus.
  std::string_view rows = {};
};

using payroll::kMaxAmountCents;

// Both bounds are inclusive: for is_active, 0 and 1 pass and 2 fails. A null compares as null and
// so passes.
constexpr std::array kIntegerRanges = std::to_array<IntegerRange>({
    {"membership_packages", "duration_value", 1, members::kMaxDuration},
    {"membership_packages", "is_active", 0, 1},
    {"salary_configs", "rate_cents", 0, kMaxAmountCents},
    {"salary_configs", "overtime_rate_cents", 0, kMaxAmountCents},
    {"salary_configs", "allowance_cents", 0, kMaxAmountCents},
    {"salary_configs", "deduction_cents", 0, kMaxAmountCents},
    {"salary_configs", "bonus_rate", 0, kMaxAmountCents},
    {"salary_configs", "bonus_rate", 0, payroll::kMaxPercentageBonus, "bonus_type = 'PERCENTAGE'"},
    {"salary_configs", "working_days", 1, payroll::kMaxWorkingDays},
    {"salary_configs", "target_attendance_days", 0, payroll::kMaxTargetDays},
    {"salary_configs", "standard_minutes", 0, payroll::kMaxStandardMinutes},
    {"salary_configs", "prorate", 0, 1},
    {"payroll_month_configs", "bonus_multiplier", 0, payroll::kMaxBonusMultiplier},
    {"payroll_month_configs", "enable_bonuses", 0, 1},
    {"payslips", "rate_cents", 0, kMaxAmountCents},
    {"payslips", "days_worked", 0, payroll::kMaxMonthDays},
    {"payslips", "minutes_worked", 0, payroll::kMaxMonthMinutes},
    {"payslips", "overtime_minutes", 0, payroll::kMaxMonthMinutes},
    {"payslips", "base_cents", 0, payroll::kMaxBasePayCents},
    {"payslips", "overtime_cents", 0, payroll::kMaxBasePayCents},
    {"payslips", "allowance_cents", 0, kMaxAmountCents},
    {"payslips", "rule_bonus_cents", 0, payroll::kMaxRuleBonusCents},
    {"payslips", "bonus_cents", 0, kMaxAmountCents},
    {"payslips", "fixed_deduction_cents", 0, kMaxAmountCents},
    {"payslips", "manual_deduction_cents", 0, kMaxAmountCents},
    {"payslips", "deduction_cents", 0, payroll::kMaxDeductionCents},
    {"payslips", "gross_cents", 0, payroll::kMaxGrossCents},
    {"payslips", "net_cents", 0, payroll::kMaxGrossCents},
});

// Amounts in major units; every sum the dashboard and the reports make of
// them stays finite.
struct AmountColumn {
  std::string_view table;
  std::string_view column;
};

// Each amount must be at least 0 and at most kMaxAmount; the upper bound is bound as an int64_t
// value.
constexpr std::array kAmounts = std::to_array<AmountColumn>({
    {"membership_packages", "price"},
    {"member_subscriptions", "price"},
    {"payments", "amount"},
});

// An app_meta setting kept as the decimal text of a number in a range.
struct SettingRange {
  std::string_view key;
  int64_t lowest;
  int64_t highest;
};

// A setting absent from app_meta is not checked. allow_manual_checkin is held to 0 or 1, like the
// boolean columns.
constexpr std::array kSettingRanges = std::to_array<SettingRange>({
    {"gateway_port", kLowestGatewayPort, kHighestGatewayPort},
    {"duplicate_scan_window_minutes", kShortestRepeatWindowMinutes, kLongestRepeatWindowMinutes},
    {"allow_manual_checkin", 0, 1},
});

// The conditions no row of one table may meet, checked in one pass over it:
// the largest tables are read once, however many of their columns have
// limits.
struct TableScan {
  std::string breaks;
  std::vector<int64_t> values;  // bound to ?1, ?2, ... in order

  // The placeholder number is the count of values after the push, so the first call returns ?1 and
  // the next ?2. Each value therefore binds to exactly the placeholder made for it.
  std::string placeholder(int64_t value) {
    values.push_back(value);
    return "?" + std::to_string(values.size());
  }
  // For example, two tenant text limits give (length(name) > ?1) OR (length(owner_name) > ?2); a
  // row meeting any one condition breaks the table.
  void add(const std::string& condition) { breaks += (breaks.empty() ? "(" : " OR (") + condition + ")"; }
};

// Entries of all three lists for the same table merge into one TableScan through operator[], so a
// table's text and integer limits share one query. Tables come out in name order.
std::map<std::string, TableScan, std::less<>> row_scans() {
  std::map<std::string, TableScan, std::less<>> scans;
  for (const TextLimit& text : kTextLimits) {
    TableScan& scan = scans[std::string(text.table)];
    scan.add("length(" + std::string(text.column) + ") > " + scan.placeholder(static_cast<int64_t>(text.limit)));
  }
  for (const IntegerRange& range : kIntegerRanges) {
    TableScan& scan = scans[std::string(range.table)];
    const std::string column(range.column);
    // The two comparisons are parenthesised so the rows condition below joins both. Without the
    // parentheses, x < a OR x > b AND cond would apply cond to the upper bound alone.
    std::string condition = "(" + column + " < " + scan.placeholder(range.lowest) + " OR " + column + " > " +
                            scan.placeholder(range.highest) + ")";
    if (!range.rows.empty()) condition += " AND (" + std::string(range.rows) + ")";
    scan.add(condition);
  }
  for (const AmountColumn& amount : kAmounts) {
    TableScan& scan = scans[std::string(amount.table)];
    const std::string column(amount.column);
    scan.add(column + " < 0 OR " + column + " > " + scan.placeholder(static_cast<int64_t>(kMaxAmount)));
  }
  return scans;
}

void require_rows_within_limits(db::Connection& copy) {
  for (const auto& [table, scan] : row_scans()) {
    // EXISTS stops at the first row that breaks any condition, so the statement yields 0 or 1.
    db::Statement rows(copy, "SELECT EXISTS(SELECT 1 FROM " + table + " WHERE " + scan.breaks + ")");
    for (std::size_t i = 0; i < scan.values.size(); ++i) rows.bind(static_cast<int>(i + 1), scan.values[i]);
    require(rows.executeStep() && rows.getColumn(0).getInt64() == 0);
  }
  // A run's total is what its payslips add up to, as every change of a
  // payslip leaves it.
  require(db::scalar_integer(copy,
                             "SELECT EXISTS(SELECT 1 FROM payroll_runs AS r WHERE r.total_net_cents IS NOT "
                             "(SELECT COALESCE(SUM(p.net_cents), 0) FROM payslips AS p WHERE p.run_id = r.id))") == 0);
}

// As the settings page writes them: the plain decimal text of a number in
// its range.
void require_settings_within_ranges(db::Connection& copy) {
  // A stored value must round-trip through parse_i64 and to_string: "08080" fails even if it
  // parses, since it comes back as "8080". The range is then inclusive at both ends.
  for (const SettingRange& setting : kSettingRanges) {
    const auto stored = read_app_meta(copy, setting.key);
    if (!stored) continue;
    const auto value = parse_i64(*stored);
    require(value && std::to_string(*value) == *stored && *value >= setting.lowest && *value <= setting.highest);
  }
}

// No more terminals wait for acceptance than the registry ever keeps: a
// newcomer past them takes another's place or is not registered.
void require_waiting_terminals_within_limit(db::Connection& copy) {
  // An unset list counts as empty, so every device counts as waiting. require_program_limits runs
  // this after require_accepted_terminals_known, so a stored list has already been checked as a
  // JSON array.
  const std::string accepted = read_app_meta(copy, "accepted_terminals").value_or("[]");
  require(db::scalar_integer(copy,
                             "SELECT COUNT(*) FROM devices WHERE serial_number NOT IN "
                             "(SELECT value FROM json_each(?1))",
                             accepted) <= terminals::kMaxWaitingTerminals);
}

// The settings the gym's screens save, as they save them.
void require_saved_settings(db::Connection& copy) {
  // An AppError from the zone check becomes foreign_changes through require(false); other
  // exceptions propagate unchanged.
  if (auto branch = db::query_optional_row(copy, "SELECT timezone FROM branch")) {
    try {
      require_known_time_zone(db::text(*branch, 0));
    } catch (const AppError&) {
      require(false);
    }
  }
  if (const auto week = read_app_meta(copy, "opening_hours")) require(dashboard::is_saved_week(*week));
  // The design must both parse and pass check_receipt_design. Any std::exception from either
  // leaves saved false, and the restore is refused.
  if (const auto stored = read_app_meta(copy, "receipt_design")) {
    bool saved = false;
    try {
      auto design = payments::parse_receipt_design(*stored);
      payments::check_receipt_design(design);
      saved = true;
    } catch (const std::exception&) {
    }
    require(saved);
  }
}

// Only a terminal that made contact can be accepted, once, at one address.
void require_accepted_terminals_known(db::Connection& copy) {
  // The list must be a JSON array of distinct texts, each the serial of a row in devices.
  // ["A","A"] fails because COUNT(*) is 2 but COUNT(DISTINCT) is 1, and [1] fails on its type.
  if (const auto list = read_app_meta(copy, "accepted_terminals")) {
    require(db::scalar_integer(copy, "SELECT json_valid(?1) AND json_type(?1) = 'array'", *list) == 1);
    require(db::scalar_integer(copy,
                               "SELECT COUNT(*) = COUNT(DISTINCT a.value) AND "
                               "COUNT(*) FILTER (WHERE a.type <> 'text' OR NOT EXISTS("
                               "SELECT 1 FROM devices AS d WHERE d.serial_number = a.value)) = 0 "
                               "FROM json_each(?1) AS a",
                               *list) == 1);
  }
  // The addresses must be a JSON object whose values are texts and whose keys all appear in the
  // accepted list. With no accepted list, [] is used, so any key at all fails.
  if (const auto addresses = read_app_meta(copy, "terminal_addresses")) {
    const std::string accepted = read_app_meta(copy, "accepted_terminals").value_or("[]");
    require(db::scalar_integer(copy, "SELECT json_valid(?1) AND json_type(?1) = 'object'", *addresses) == 1);
    require(db::scalar_integer(copy,
                               "SELECT COUNT(*) FROM json_each(?1) AS b WHERE b.type <> 'text' OR NOT EXISTS("
                               "SELECT 1 FROM json_each(?2) AS a WHERE a.value = b.key)",
                               *addresses, accepted) == 0);
  }
}

}  // namespace

// Holds one "table.column" name per limited column. The set drops repeats, so
// salary_configs.bonus_rate, listed twice among the ranges, appears once.
std::set<std::string> limited_columns() {
  std::set<std::string> columns;
  const auto add = [&](std::string_view table, std::string_view column) {
    columns.insert(std::string(table) + "." + std::string(column));
  };
  for (const TextLimit& text : kTextLimits) add(text.table, text.column);
  for (const IntegerRange& range : kIntegerRanges) add(range.table, range.column);
  for (const AmountColumn& amount : kAmounts) add(amount.table, amount.column);
  return columns;
}

// The JSON shape of the accepted list is checked before the waiting-terminal count feeds that list
// to json_each, so a malformed list is refused by the earlier check first.
void require_program_limits(db::Connection& copy) {
  require_rows_within_limits(copy);
  require_settings_within_ranges(copy);
  require_saved_settings(copy);
  require_accepted_terminals_known(copy);
  require_waiting_terminals_within_limit(copy);
}

}  // namespace ombrelin::backup
