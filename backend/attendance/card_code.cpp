#include "attendance/card_code.hpp"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <algorithm>

#include "core/crypto.hpp"
#include "core/unicode.hpp"

namespace ombrelin::attendance {
namespace {
constexpr int kAttempts = 5;
constexpr std::string_view kPrefix = "MRM-";
constexpr std::size_t kDigits = 10;

bool is_upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
}  // namespace

std::optional<std::string> card_code_from_scan(std::string_view scanned) {
  // Scanners and keyboards add spaces, drop or swap the hyphen and change
  // case; only the letters and digits carry the code.
  std::string kept;
  for (char c : unicode::to_upper(unicode::trim(scanned))) {
    if (unicode::is_ascii_alnum(c)) kept.push_back(c);
  }
  std::string_view digits = kept;
  if (digits.starts_with("MRM")) digits.remove_prefix(3);
  if (digits.size() != kDigits || !std::ranges::all_of(digits, is_upper_hex)) return std::nullopt;
  return std::string(kPrefix) + std::string(digits);
}

std::string random_card_code() {
  // Ten hex digits are five random bytes: 40 bits, never derived from the
  // member number, so a replaced card cannot be guessed from the old one.
  auto bytes = crypto::random_bytes(5);
  return std::string(kPrefix) + crypto::to_hex(bytes.data(), bytes.size(), /*upper=*/true);
}

std::string issue_card_code(db::Connection& conn, std::string_view member_id) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string code = random_card_code();
    try {
      if (db::execute(conn, "UPDATE members SET card_code = ?1 WHERE id = ?2", code, member_id) == 0) {
        throw AppError::msg("Member not found.");
      }
      return code;
    } catch (const SQLite::Exception& e) {
      // Another member holds this code (idx_members_card_code): draw again.
      if (e.getErrorCode() != SQLITE_CONSTRAINT) throw;
    }
  }
  throw AppError::msg("Could not create a card code. Try again.");
}

std::string card_code_or_issue(db::Connection& writer, std::string_view member_id) {
  auto row = db::query_optional_row(writer, "SELECT card_code FROM members WHERE id = ?1", member_id);
  if (!row) throw AppError::msg("Member not found.");
  if (auto stored = db::opt_text(*row, 0)) return *stored;
  row.reset();
  return issue_card_code(writer, member_id);
}

}  // namespace ombrelin::attendance
