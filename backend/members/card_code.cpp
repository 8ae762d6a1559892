#include "members/card_code.hpp"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include "app/crypto.hpp"

namespace ombrelin::members {
namespace {
constexpr int kAttempts = 5;
}  // namespace

std::string random_card_code() {
  // Ten hex digits are five random bytes: 40 bits, never derived from the
  // member number, so a replaced card cannot be guessed from the old one.
  auto bytes = crypto::random_bytes(5);
  return "MRM-" + crypto::to_hex(bytes.data(), bytes.size(), /*upper=*/true);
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

}  // namespace ombrelin::members
