#include "db/helpers.hpp"

#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <ctime>

#include "db/meta.hpp"

namespace ombrelin {

TenantBranch current_tenant_branch(db::Connection& conn) {
  auto row = db::query_optional_row(
      conn, "SELECT t.id, b.id, t.currency FROM tenant t JOIN branch b ON b.tenant_id = t.id LIMIT 1");
  if (!row) throw AppError::msg("Finish the gym setup first.");
  return {db::text(*row, 0), db::text(*row, 1), db::text(*row, 2)};
}

std::string new_id() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // The system's random source failing leaves nothing sound to do.
    std::abort();
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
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
  return std::string(buffer.data(), n);
}

std::tm local_tm_now() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  tzset();
  localtime_r(&now, &tm);
  return tm;
}

// Decodes one UTF-8 code point at `i`; answers its length, 0 when malformed.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc >> 6) != 0x2) return 0;
    cp = (cp << 6) | (cc & 0x3f);
  }
  return len;
}

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0d) || cp == 0x20 || cp == 0x85 || cp == 0xa0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 || cp == 0x202f || cp == 0x205f ||
         cp == 0x3000;
}

}  // namespace

std::string now_timestamp() {
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return format_time(tm, "%Y-%m-%dT%H:%M:%SZ");
}

std::string local_now_timestamp() { return format_time(local_tm_now(), "%Y-%m-%dT%H:%M:%S"); }

std::string local_today() { return format_time(local_tm_now(), "%Y-%m-%d"); }

std::string trim_text(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp = 0;
    std::size_t len = decode_utf8(text, begin, cp);
    if (len == 0 || !is_unicode_space(cp)) break;
    begin += len;
  }
  std::size_t end = begin;
  std::size_t i = begin;
  while (i < text.size()) {
    char32_t cp = 0;
    std::size_t len = decode_utf8(text, i, cp);
    if (len == 0) len = 1;  // keep stray bytes as they are
    else if (is_unicode_space(cp)) {
      i += len;
      continue;
    }
    i += len;
    end = i;
  }
  return std::string(text.substr(begin, end - begin));
}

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
