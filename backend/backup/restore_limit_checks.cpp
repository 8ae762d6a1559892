#include "backup/restore_limit_checks.hpp"

#include <array>
#include <string>
#include <string_view>

#include "backup/restore_data_checks.hpp"
#include "core/amounts.hpp"
#include "core/text_limits.hpp"
#include "dashboard/opening_hours.hpp"
#include "db/meta.hpp"
#include "payments/receipt_design.hpp"

namespace ombrelin::backup {
namespace {

void require(bool holds) {
  if (!holds) throw foreign_changes();
}

// A stored text column and the limit its form puts on it.
struct TextLimit {
  std::string_view table;
  std::string_view column;
  std::size_t limit;
};

constexpr std::array<TextLimit, 25> kTextLimits = {{
    {"tenant", "name", kNameLimit},
    {"tenant", "owner_name", kNameLimit},
    {"tenant", "email", kEmailLimit},
    {"tenant", "phone", kPhoneLimit},
    {"tenant", "address", kAddressLimit},
    {"branch", "name", kNameLimit},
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
    {"member_subscriptions", "package_name", kNameLimit},
    // A plan sale's description is the package's name and its dates.
    {"payments", "description", kDescriptionLimit},
    {"payments", "reference", kReferenceLimit},
    {"payments", "notes", kNotesLimit},
    {"payments", "void_reason", kReasonLimit},
    {"staff_attendance_corrections", "reason", kReasonLimit},
}};

// Amounts in major units; every sum the dashboard and the reports make of
// them stays finite.
struct AmountColumn {
  std::string_view table;
  std::string_view column;
};

constexpr std::array<AmountColumn, 3> kAmounts = {{
    {"membership_packages", "price"},
    {"member_subscriptions", "price"},
    {"payments", "amount"},
}};

void require_texts_within_limits(db::Connection& copy) {
  for (const TextLimit& text : kTextLimits) {
    const std::string column(text.column);
    require(db::scalar_integer(copy,
                               "SELECT EXISTS(SELECT 1 FROM " + std::string(text.table) + " WHERE length(" + column +
                                   ") > ?1)",
                               static_cast<int64_t>(text.limit)) == 0);
  }
}

void require_amounts_within_limits(db::Connection& copy) {
  for (const AmountColumn& amount : kAmounts) {
    const std::string column(amount.column);
    require(db::scalar_integer(copy,
                               "SELECT EXISTS(SELECT 1 FROM " + std::string(amount.table) + " WHERE " + column +
                                   " < 0 OR " + column + " > ?1)",
                               kMaxAmount) == 0);
  }
}

// The settings the gym's screens save, as they save them.
void require_saved_settings(db::Connection& copy) {
  if (const auto week = read_app_meta(copy, "opening_hours")) require(dashboard::is_saved_week(*week));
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
  if (const auto list = read_app_meta(copy, "accepted_terminals")) {
    require(db::scalar_integer(copy, "SELECT json_valid(?1) AND json_type(?1) = 'array'", *list) == 1);
    require(db::scalar_integer(copy,
                               "SELECT COUNT(*) = COUNT(DISTINCT a.value) AND "
                               "COUNT(*) FILTER (WHERE a.type <> 'text' OR NOT EXISTS("
                               "SELECT 1 FROM devices AS d WHERE d.serial_number = a.value)) = 0 "
                               "FROM json_each(?1) AS a",
                               *list) == 1);
  }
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

void require_program_limits(db::Connection& copy) {
  require_texts_within_limits(copy);
  require_amounts_within_limits(copy);
  require_saved_settings(copy);
  require_accepted_terminals_known(copy);
}

}  // namespace ombrelin::backup
