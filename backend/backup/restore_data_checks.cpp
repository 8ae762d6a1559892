#include "backup/restore_data_checks.hpp"

#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "attendance/fingerprint_links.hpp"
#include "backup/restore_form_checks.hpp"
#include "backup/restore_limit_checks.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "db/meta.hpp"
#include "users/secrets.hpp"

namespace ombrelin::backup {
namespace {

void require(bool holds) {
  if (!holds) throw foreign_changes();
}

std::string quoted_name(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// One owner, active, with the e-mail address sign-in asks for: without
// one the restored gym would have nobody who can sign in as its owner.
void require_one_active_owner(db::Connection& copy) {
  auto row = db::query_row(copy,
                           "SELECT COUNT(*), COUNT(*) FILTER (WHERE status = 'ACTIVE'), "
                           "COUNT(*) FILTER (WHERE status = 'ACTIVE' AND instr(coalesce(email, ''), '@') > 0) "
                           "FROM users WHERE role = 'OWNER'");
  require(db::integer(row, 0) == 1 && db::integer(row, 1) == 1 && db::integer(row, 2) == 1);
}

// An app_meta counter and the codes drawn from it: "<prefix><number>", as
// member numbers ("M-0001") and receipt numbers ("R-000001") are written.
struct Counter {
  std::string_view key;
  int64_t start;
  std::string_view table;   // empty: numbers that are not looked up by code
  std::string_view column;
  std::string_view prefix;
};

constexpr std::array<Counter, 3> kCounters = {{
    {"member_seq", 1, "members", "member_code", "M-"},
    {"receipt_seq", 1, "payments", "receipt_no", "R-"},
    // Allocation skips numbers in use, and linked numbers are typed in.
    {"device_user_seq", 10001, "", "", ""},
}};

void require_counters_ahead(db::Connection& copy) {
  for (const Counter& counter : kCounters) {
    // The last value drawn, as next_sequence reads it.
    int64_t last = counter.start - 1;
    if (auto stored = read_app_meta(copy, counter.key)) {
      // As next_sequence writes it: the plain decimal text.
      const auto value = parse_i64(*stored);
      require(value && std::to_string(*value) == *stored);
      last = *value;
    }
    // What next_sequence could have stored; it draws nothing beyond.
    require(last <= kLargestDrawnNumber);
    if (counter.table.empty()) continue;
    const std::string column = quoted_name(counter.column);
    const std::string number = "substr(" + column + ", ?2)";
    const int64_t highest = db::scalar_integer(
        copy,
        "SELECT COALESCE(MAX(CAST(" + number + " AS INTEGER)), 0) FROM " + quoted_name(counter.table) + " WHERE " +
            column + " GLOB ?1 AND " + number + " NOT GLOB '*[^0-9]*'",
        std::string(counter.prefix) + "[0-9]*", static_cast<int64_t>(counter.prefix.size() + 1));
    require(highest <= last);
  }
  // The AUTOINCREMENT counters: ahead of every id, and no further than a
  // queued command's id may go.
  db::Statement sequences(copy, "SELECT name, seq FROM sqlite_sequence");
  while (sequences.executeStep()) {
    const std::string table = sequences.getColumn(0).getString();
    require(sequences.getColumn(1).getType() == SQLITE_INTEGER);
    const int64_t seq = sequences.getColumn(1).getInt64();
    require(seq >= 0 && seq <= kLargestDrawnNumber);
    require(db::scalar_integer(copy, "SELECT COALESCE(MAX(rowid), 0) FROM " + quoted_name(table)) <= seq);
  }
}

// The storage classes a column of the declared type holds, by SQLite's
// affinity rules; NULL is the schema's to allow or refuse.
std::string allowed_types(std::string declared) {
  for (char& c : declared) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (declared.find("INT") != std::string::npos) return "'integer'";
  if (declared.find("CHAR") != std::string::npos || declared.find("CLOB") != std::string::npos ||
      declared.find("TEXT") != std::string::npos) {
    return "'text'";
  }
  if (declared.empty() || declared.find("BLOB") != std::string::npos) return "";
  if (declared.find("REAL") != std::string::npos || declared.find("FLOA") != std::string::npos ||
      declared.find("DOUB") != std::string::npos) {
    return "'real'";
  }
  return "'integer','real'";
}

// One pass over each table: a value the program reads as text, a number or
// an amount stored as something else breaks every screen that lists it.
void require_declared_types(db::Connection& copy) {
  std::vector<std::string> tables;
  {
    db::Statement s(copy, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    while (s.executeStep()) tables.push_back(s.getColumn(0).getString());
  }
  for (const std::string& table : tables) {
    std::string condition;
    db::Statement columns(copy, "SELECT name, type FROM pragma_table_info(?1)");
    columns.bind(1, table);
    while (columns.executeStep()) {
      const std::string allowed = allowed_types(columns.getColumn(1).getString());
      if (allowed.empty()) continue;
      if (!condition.empty()) condition += " OR ";
      condition += "typeof(" + quoted_name(columns.getColumn(0).getString()) + ") NOT IN ('null'," + allowed + ")";
    }
    if (condition.empty()) continue;
    require(db::scalar_integer(copy, "SELECT EXISTS(SELECT 1 FROM " + quoted_name(table) + " WHERE " + condition + ")") == 0);
  }
}

// A hash that asks for more work than sign-in ever does would hold whoever
// verifies it. Neither a password (6 characters at least) nor a PIN (4 to 8
// digits) is ever the empty text, so a hash of it was not made here, and
// would open the account to anybody who types nothing. The active owner's
// password hash must be one sign-in can verify: no password would open the
// restored gym as its owner otherwise. Other staff are the owner's to reset.
void require_program_hashes(db::Connection& copy) {
  db::Statement s(copy, "SELECT password_hash, pin_hash, role = 'OWNER' AND status = 'ACTIVE' FROM users");
  while (s.executeStep()) {
    const bool owners_password = db::integer(s, 2) != 0;
    for (int column : {0, 1}) {
      if (s.getColumn(column).isNull()) continue;
      const std::string hash = s.getColumn(column).getString();
      // As hash_secret writes it: one clean line of text.
      require(is_clean_text(hash) && !unicode::has_control_characters(hash, false));
      require(users::within_secret_cost(hash));
      const users::SecretCheck nothing_typed = users::check_secret("", hash);
      require(nothing_typed != users::SecretCheck::Match);
      if (column == 0 && owners_password) require(nothing_typed == users::SecretCheck::NoMatch);
    }
  }
}

// A command still to be handed out goes to the terminal as it stands.
void require_own_terminal_commands(db::Connection& copy) {
  db::Statement s(copy,
                  "SELECT command_type, device_user_id, command_string FROM device_commands "
                  "WHERE status IN ('PENDING', 'SENT')");
  while (s.executeStep()) {
    require(attendance::is_queued_command_form(s.getColumn(0).getString(), s.getColumn(1).getString(),
                                               s.getColumn(2).getString()));
  }
}

}  // namespace

AppError foreign_changes() {
  return AppError::msg("This backup holds changes that Ombrelin Zorivar did not make. It was not restored.");
}

void require_program_data(db::Connection& copy) {
  try {
    require_one_active_owner(copy);
    require_counters_ahead(copy);
    require_declared_types(copy);
    require_program_hashes(copy);
    require_own_terminal_commands(copy);
    require_program_limits(copy);
    require_program_forms(copy);
  } catch (const SQLite::Exception&) {
    throw foreign_changes();
  }
}

void rebuild_planner_statistics(db::Connection& copy) {
  // What the program itself gathers before it closes the database: a few
  // hundred rows of each index. ANALYZE of the whole file drops every row
  // the file brought along first.
  copy.exec("PRAGMA analysis_limit = 400; ANALYZE;");
}

}  // namespace ombrelin::backup
