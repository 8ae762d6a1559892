#include "db/helpers.hpp"

#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <ctime>

#include "core/unicode.hpp"
#include "db/meta.hpp"

namespace ombrelin {

namespace {

constexpr std::string_view kGymQuery =
    "SELECT t.id, b.id, t.currency FROM tenant t JOIN branch b ON b.tenant_id = t.id LIMIT 1";

TenantBranch gym_of(const db::Statement& row) { return {db::text(row, 0), db::text(row, 1), db::text(row, 2)}; }

AppError no_gym() { return AppError::msg("Finish the gym setup first."); }

}  // namespace

TenantBranch current_tenant_branch(db::Connection& conn) {
  auto row = db::query_optional_row(conn, kGymQuery);
  if (!row) throw no_gym();
  return gym_of(*row);
}

TenantBranch current_tenant_branch(db::StatementCache& sql) {
  auto row = sql.query_optional_row(kGymQuery);
  if (!row) throw no_gym();
  return gym_of(**row);
}

std::string new_id() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // The system's random source failing leaves nothing sound to do.
    std::abort();
  }
  // Sets the high nibble of byte 6 to 4 and the top two bits of byte 8 to 10, the version and
  // variant bits a version 4 UUID carries.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0f]);
  }
  return out;
}

namespace {

std::string format_time(const std::tm& tm, const char* pattern) {
  std::array<char, 64> buffer{};
  std::size_t n = std::strftime(buffer.data(), buffer.size(), pattern, &tm);
  // strftime returns 0 if the text does not fit, which gives an empty string; these patterns stay
  // well under 64 bytes.
  return std::string(buffer.data(), n);
}

std::tm local_tm_now() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // Rereads the time zone setting so that a zone changed while the program runs is used;
  // localtime_r need not do this itself.
  tzset();
  localtime_r(&now, &tm);
  return tm;
}

}  // namespace

std::string utc_timestamp(std::chrono::system_clock::time_point at) {
  // Flooring cuts the fraction, so 12:00:00.9 becomes 12:00:00, which matches the whole-second
  // form.
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(at));
  std::tm tm{};
  gmtime_r(&t, &tm);
  return format_time(tm, "%Y-%m-%dT%H:%M:%SZ");
}

std::string now_timestamp() { return utc_timestamp(std::chrono::system_clock::now()); }

std::string local_now_timestamp() { return format_time(local_tm_now(), "%Y-%m-%dT%H:%M:%S"); }

std::string local_today() { return format_time(local_tm_now(), "%Y-%m-%d"); }

std::string trim_text(std::string_view text) { return unicode::trim(text); }

std::optional<std::string> clean_optional_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string trimmed = trim_text(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

bool is_setup_complete(db::Connection& conn) {
  try {
    auto value = read_app_meta(conn, "setup_complete");
    return value && *value == "1";
  } catch (const std::exception&) {
    return false;
  }
}

void require_setup(db::Connection& conn) {
  if (!is_setup_complete(conn)) throw AppError::msg("Finish the gym setup first.");
}

}  // namespace ombrelin
