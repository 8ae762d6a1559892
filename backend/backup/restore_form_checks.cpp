/*
 * Reads each record of the copy back through the checks its writing command applies, so a record
 * the program's forms would have refused marks the file as one the program did not make. Each
 * require_* function steps through one table's rows and tests trimming and clean text itself with
 * require. It also runs the command's own validators inside keeps, which turns their AppError into
 * foreign_changes. The first broken row throws, and nothing after it is read.
 */
#include "backup/restore_form_checks.hpp"

#include <optional>
#include <string>

#include "attendance/fingerprint_links.hpp"
#include "backup/restore_data_checks.hpp"
#include "core/amounts.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "core/text_limits.hpp"
#include "members/member_rules.hpp"
#include "members/packages.hpp"
#include "payments/payment_rules.hpp"
#include "payments/plan_dates.hpp"
#include "settings/gym_rules.hpp"
#include "terminals/terminal_registry.hpp"
#include "users/accounts.hpp"

namespace ombrelin::backup {
namespace {

void require(bool holds) {
  if (!holds) throw foreign_changes();
}

// A command's own check: the refusal it gives a form is, for a stored
// record, a file the program did not make.
template <typename Check>
void keeps(const Check& check) {
  // Only AppError is translated here. Any other exception from the check, such as a SQLite error
  // raised while reading a column, passes through to the caller, where require_program_data turns
  // SQLite errors into foreign_changes as well.
  try {
    check();
  } catch (const AppError&) {
    throw foreign_changes();
  }
}

// Stored as the forms store an optional text: trimmed, an empty one as none.
void require_clean(const std::optional<std::string>& text) { require(!text || is_clean_text(*text)); }

// The second argument is the command's normalised form of the same input. Any byte of difference
// means the stored text is not one that command would have produced.
void require_same(const std::string& stored, const std::string& as_the_command_stores_it) {
  require(stored == as_the_command_stores_it);
}

// A code the settings check refuses throws AppError inside keeps, and a code it accepts but
// rewrites fails require_same; both end as foreign_changes.
void require_currency(const std::string& currency) {
  keeps([&] { require_same(currency, settings::checked_currency(currency)); });
}

// Column 0 is the required name. Columns 1 to 8 land in texts[0] to texts[7] in select order, so
// texts[7] is joined_at, which must not be null. The photo, column 9, is checked separately and
// only when present.
void require_members(db::Connection& copy) {
  db::Statement s(copy,
                  "SELECT full_name, email, phone, gender, date_of_birth, address, emergency_contact, notes, "
                  "joined_at, photo FROM members");
  while (s.executeStep()) {
    const std::string name = db::text(s, 0);
    std::optional<std::string> texts[8];
    for (int i = 0; i < 8; ++i) {
      texts[i] = db::opt_text(s, i + 1);
      require_clean(texts[i]);
    }
    require(is_clean_text(name) && texts[7].has_value());
    keeps([&] {
      members::check_member_fields(
          {name, texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6], texts[7]});
    });
    if (const auto photo = db::opt_text_view(s, 9)) keeps([&] { members::check_member_photo(*photo); });
  }
  require(!members::has_shared_phone(copy));
}

void require_staff(db::Connection& copy) {
  db::Statement s(copy, "SELECT full_name, username, email, phone FROM users");
  while (s.executeStep()) {
    const std::string name = db::text(s, 0);
    const std::string username = db::text(s, 1);
    const auto email = db::opt_text(s, 2);
    const auto phone = db::opt_text(s, 3);
    // Name and phone are tested for clean text here, while username and e-mail are instead held to
    // the exact form their checks return.
    require(is_clean_text(name));
    require_clean(phone);
    keeps([&] {
      users::check_staff_name(name);
      require_same(username, users::checked_username(username));
      if (email) require_same(*email, users::checked_staff_email(email));
      limit_text(phone, kPhoneLimit, "the phone number");
    });
  }
  // Sign-in refuses an address two accounts share: both would be locked out,
  // the owner among them.
  require(!users::has_shared_staff_email(copy));
}

// The tenant and branch checks run only when query_optional_row finds a row; a missing row skips
// these checks rather than failing them.
void require_gym_record(db::Connection& copy) {
  if (auto gym = db::query_optional_row(copy, "SELECT name, owner_name, email, phone, address, currency FROM tenant")) {
    const std::string name = db::text(*gym, 0);
    std::optional<std::string> texts[4];
    for (int i = 0; i < 4; ++i) {
      texts[i] = db::opt_text(*gym, i + 1);
      require_clean(texts[i]);
    }
    require(is_clean_text(name));
    keeps([&] {
      settings::check_gym_name(name);
      limit_text(texts[0], kNameLimit, "the owner's name");
      limit_text(texts[1], kEmailLimit, "the e-mail address");
      limit_text(texts[2], kPhoneLimit, "the phone number");
      limit_text(texts[3], kAddressLimit, "the address");
    });
    require_currency(db::text(*gym, 5));
  }
  if (auto branch = db::query_optional_row(copy, "SELECT name, phone, address FROM branch")) {
    const std::string name = db::text(*branch, 0);
    const auto phone = db::opt_text(*branch, 1);
    const auto address = db::opt_text(*branch, 2);
    // The branch name must be trimmed, but unlike the gym's name it is not passed through
    // is_clean_text; only its length limit applies inside keeps.
    require(trim_text(name) == name);
    require_clean(phone);
    require_clean(address);
    keeps([&] {
      limit_text(name, kNameLimit, "the branch name");
      limit_text(phone, kPhoneLimit, "the phone number");
      limit_text(address, kAddressLimit, "the address");
    });
  }
}

void require_packages(db::Connection& copy) {
  db::Statement s(copy,
                  "SELECT name, description, price, duration_value, duration_unit, currency FROM membership_packages");
  while (s.executeStep()) {
    const std::string name = db::text(s, 0);
    const auto description = db::opt_text(s, 1);
    const double price = db::real(s, 2);
    // The price must be whole cents here; validate_package then gets it together with the stored
    // duration value and unit.
    require(is_clean_text(name) && is_whole_cents(price));
    require_clean(description);
    keeps([&] {
      limit_multiline_text(description, kDescriptionLimit, "the description");
      members::validate_package(name, price, db::integer(s, 3), db::text(s, 4));
    });
    require_currency(db::text(s, 5));
  }
}

// A plan ends where the sale of its package computes. Once the package has
// been edited after the sale its terms then are unknown, and the plan need
// only end within the longest package there can be.
void require_plans(db::Connection& copy) {
  // The LEFT JOIN keeps plans whose package row no longer exists; for them columns 5 to 7 are
  // null, and the plan's terms count as unknown.
  db::Statement s(copy,
                  "SELECT s.package_name, s.price, s.currency, s.start_date, s.end_date, p.duration_value, "
                  "p.duration_unit, p.updated_at <= s.created_at FROM member_subscriptions AS s "
                  "LEFT JOIN membership_packages AS p ON p.id = s.package_id");
  while (s.executeStep()) {
    const std::string name = db::text(s, 0);
    const double price = db::real(s, 1);
    require(is_clean_text(name) && is_whole_cents(price) && amount_in_range(price, true));
    keeps([&] { limit_text(name, kNameLimit, "the package name"); });
    require_currency(db::text(s, 2));
    const std::string start_text = db::text(s, 3);
    const std::string end_text = db::text(s, 4);
    const auto start = parse_date(start_text);
    // Both dates must parse, and the end must not sort before the start as text. start stays
    // parsed for the end-date computation below.
    require(start && parse_date(end_text) && start_text <= end_text);
    // Terms count as known only when the package row exists and column 7 reads 1, meaning the
    // package was last updated no later than the plan was created.
    const bool terms_known = !s.getColumn(5).isNull() && db::integer(s, 7) == 1;
    keeps([&] {
      if (terms_known) {
        // With known terms, the stored end must equal, as text, the date plan_end_date gives from
        // the start and the package's duration. Otherwise it may be any date up to the end of a
        // kMaxDuration-month plan from the same start.
        require_same(end_text, format_date(payments::plan_end_date(*start, db::integer(s, 5), db::text(s, 6))));
      } else {
        require(end_text <= format_date(payments::plan_end_date(*start, members::kMaxDuration, "MONTHS")));
      }
    });
  }
}

void require_payments(db::Connection& copy) {
  db::Statement s(copy,
                  "SELECT subscription_id IS NOT NULL, description, amount, currency, method, due_date, reference, "
                  "notes, void_reason FROM payments");
  while (s.executeStep()) {
    const bool plan_sale = db::integer(s, 0) != 0;
    const std::string description = db::text(s, 1);
    const double amount = db::real(s, 2);
    const auto method = db::opt_text(s, 4);
    const auto due_date = db::opt_text(s, 5);
    const auto reference = db::opt_text(s, 6);
    const auto notes = db::opt_text(s, 7);
    const auto void_reason = db::opt_text(s, 8);
    // A plan may be sold for nothing; a charge never is.
    require(is_clean_text(description) && is_whole_cents(amount) && amount_in_range(amount, plan_sale));
    require(!due_date || parse_date(*due_date));
    require_clean(reference);
    require_clean(notes);
    require_clean(void_reason);
    keeps([&] {
      payments::check_charge_description(description);
      // Method and void reason are checked only when present. The other optional texts go through
      // limit_text, which is given the optional itself.
      if (method) payments::check_payment_method(*method);
      limit_text(reference, kReferenceLimit, "the reference");
      limit_multiline_text(notes, kNotesLimit, "the notes");
      if (void_reason) payments::check_reason(*void_reason, "Give a reason for voiding this payment.");
    });
    require_currency(db::text(s, 3));
  }
}

void require_terminal_names(db::Connection& copy) {
  db::Statement s(copy, "SELECT name FROM devices");
  while (s.executeStep()) {
    const std::string name = db::text(s, 0);
    require(trim_text(name) == name);
    keeps([&] { terminals::check_terminal_name(name); });
  }
}

// As linking and enrolment store them.
void require_machine_user_numbers(db::Connection& copy) {
  // Both tables hold machine user numbers the same way: clean_device_user_id must give the stored
  // number back unchanged, so a number that cleaning would alter fails.
  for (const char* sql : {"SELECT device_user_id FROM biometric_mappings", "SELECT device_user_id FROM staff_device_users"}) {
    db::Statement s(copy, sql);
    while (s.executeStep()) {
      const std::string number = db::text(s, 0);
      require(attendance::clean_device_user_id(number) == number);
    }
  }
}

}  // namespace

void require_program_forms(db::Connection& copy) {
  require_gym_record(copy);
  require_staff(copy);
  require_members(copy);
  require_packages(copy);
  require_plans(copy);
  require_payments(copy);
  require_terminal_names(copy);
  require_machine_user_numbers(copy);
}

}  // namespace ombrelin::backup
