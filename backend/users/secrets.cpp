/*
 * Makes new Argon2id hashes in PHC text form with fixed parameters and a fresh salt, and verifies
 * secrets against stored PHC texts of any Argon2 variant. Verification parses the text itself into
 * a PhcArgon2: parse_phc splits the fields, parse_parameters reads them, and parse_decimal and
 * decode_b64 handle the values. Any text asking for more work than the kMax bounds is refused
 * before hashing; otherwise argon2_ctx reruns with the stored parameters and the result is
 * compared in constant time. within_secret_cost shares the parser and bounds, so callers can
 * screen a stored text without verifying it. No state is kept between calls.
 */
#include "users/secrets.hpp"

#include <argon2.h>

#include <charconv>
#include <cstring>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/text.hpp"
#include "core/crypto.hpp"
#include "core/error.hpp"

namespace ombrelin::users {
namespace {

// These parameters apply to new hashes only, since verification reads each stored text's own
// values. The product kMemoryKib × kPasses must stay within kMaxMemoryPasses, or this program's
// own hashes would turn Unverifiable.
constexpr uint32_t kMemoryKib = 19456;
constexpr uint32_t kPasses = 2;
constexpr uint32_t kLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// These bound the decoded sizes of the hash, the key id and the associated data. The hash is
// recomputed at its stored length, so any length from 10 to 64 bytes verifies.
constexpr std::size_t kMinHashBytes = 10;
constexpr std::size_t kMaxHashBytes = 64;
constexpr std::size_t kMaxKeyIdBytes = 8;
constexpr std::size_t kMaxDataBytes = 32;
// The most work a stored hash may ask for: 64 MiB and three passes' worth of
// memory traffic (the heavier of RFC 9106's recommended settings). Ours asks
// for a fifth of that; a text beyond it is never computed.
constexpr uint32_t kMaxMemoryKib = 65536;
// Bounds memory times passes. With m = 65536, t may be at most 3, while the defaults give 19456 ×
// 2 = 38912.
constexpr uint64_t kMaxMemoryPasses = uint64_t{kMaxMemoryKib} * 3;
constexpr uint32_t kMaxLanes = 16;

// parse_phc always sets type. version keeps its default of 19 when the text has no "v=" field.
struct PhcArgon2 {
  argon2_type type = Argon2_id;
  uint32_t version = ARGON2_VERSION_13;
  uint32_t memory_kib = 0;
  uint32_t passes = 0;
  uint32_t lanes = 0;
  std::string data;  // associated data, may be empty
  std::string salt;
  std::string hash;
};

// PHC decimals: digits only, no sign, no leading zero, within 32 bits.
std::optional<uint32_t> parse_decimal(std::string_view text) {
  // A lone "0" is accepted and "01" is refused. from_chars then rejects overflow: "4294967296"
  // gives result_out_of_range and no value.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// PHC's "B64": the standard alphabet without padding.
std::optional<std::string> decode_b64(std::string_view text) {
  // A length of 4n+1 can never come from base64. For example, 22 characters get two "=" and decode
  // to 16 bytes, and 43 characters get one "=" and decode to 32.
  if (text.empty() || text.size() % 4 == 1 || text.find('=') != std::string_view::npos) return std::nullopt;
  std::string padded(text);
  padded.append((4 - text.size() % 4) % 4, '=');
  return base64::decode(padded);
}

std::optional<argon2_type> parse_algorithm(std::string_view id) {
  // Only these exact lower-case identifiers are read.
  if (id == "argon2d") return Argon2_d;
  if (id == "argon2i") return Argon2_i;
  if (id == "argon2id") return Argon2_id;
  return std::nullopt;
}

bool parse_parameters(std::string_view field, PhcArgon2& out) {
  // Keys may come in any order, but a repeated or unknown key fails the whole field, and m, t and
  // p are required.
  bool seen_m = false, seen_t = false, seen_p = false, seen_keyid = false, seen_data = false;
  for (std::string_view pair : split_text(field, ',')) {
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view name = pair.substr(0, eq);
    const std::string_view value = pair.substr(eq + 1);
    // The key is marked seen before its value is parsed, so a repeat fails even after a bad first
    // value.
    auto take_decimal = [&](bool& seen, uint32_t& target) {
      if (seen) return false;
      seen = true;
      auto number = parse_decimal(value);
      if (!number) return false;
      target = *number;
      return true;
    };
    if (name == "m") {
      if (!take_decimal(seen_m, out.memory_kib)) return false;
    } else if (name == "t") {
      if (!take_decimal(seen_t, out.passes)) return false;
    } else if (name == "p") {
      if (!take_decimal(seen_p, out.lanes)) return false;
    } else if (name == "keyid") {
      // Names a secret key; no key takes part here, so it only has to be well formed.
      if (seen_keyid) return false;
      seen_keyid = true;
      auto key_id = decode_b64(value);
      // The key id is only decoded and size-checked, then discarded.
      if (!key_id || key_id->size() > kMaxKeyIdBytes) return false;
    } else if (name == "data") {
      if (seen_data) return false;
      seen_data = true;
      auto data = decode_b64(value);
      if (!data || data->size() > kMaxDataBytes) return false;
      out.data = std::move(*data);
    } else {
      return false;
    }
  }
  return seen_m && seen_t && seen_p;
}

// "$<algorithm>[$v=<version>]$<parameters>$<salt>$<hash>". libargon2's own
// decoder reads a missing version as 16; a missing version means 19 here.
std::optional<PhcArgon2> parse_phc(std::string_view stored) {
  // The leading "$" is dropped before splitting, so fields[0] is the algorithm name.
  if (stored.empty() || stored.front() != '$') return std::nullopt;
  std::vector<std::string_view> fields = split_text(stored.substr(1), '$');
  PhcArgon2 out;
  auto type = parse_algorithm(fields.front());
  if (!type) return std::nullopt;
  out.type = *type;
  std::size_t next = 1;
  // The version field is optional, but when present only 16 and 19 are accepted.
  if (next < fields.size() && fields[next].starts_with("v=")) {
    auto version = parse_decimal(fields[next].substr(2));
    if (!version || (*version != ARGON2_VERSION_10 && *version != ARGON2_VERSION_13)) return std::nullopt;
    out.version = *version;
    ++next;
  }
  // Exactly the parameters, salt and hash must follow. "$argon2id$v=19$m=…,t=…,p=…$S$H" splits
  // into five fields, next is 2, and 5 equals 2 + 3.
  if (fields.size() != next + 3) return std::nullopt;
  if (!parse_parameters(fields[next], out)) return std::nullopt;
  auto salt = decode_b64(fields[next + 1]);
  auto hash = decode_b64(fields[next + 2]);
  if (!salt || !hash) return std::nullopt;
  if (hash->size() < kMinHashBytes || hash->size() > kMaxHashBytes) return std::nullopt;
  out.salt = std::move(*salt);
  out.hash = std::move(*hash);
  return out;
}

bool within_cost_bounds(const PhcArgon2& phc) {
  // memory_kib is widened to 64 bits before the multiply, so the product of two 32-bit values
  // cannot wrap.
  return phc.memory_kib <= kMaxMemoryKib && uint64_t{phc.memory_kib} * phc.passes <= kMaxMemoryPasses &&
         phc.lanes <= kMaxLanes;
}

template <class T>
T* bytes_of(std::string& s) {
  // argon2_context takes non-const pointers, which is why check_secret copies the secret into a
  // string it owns.
  return reinterpret_cast<T*>(s.data());
}

}  // namespace

std::string hash_secret(std::string_view secret) {
  const std::vector<unsigned char> salt = crypto::random_bytes(kSaltBytes);
  // argon2_encodedlen gives an upper bound that includes the terminator. The resize below cuts the
  // buffer back to the text libargon2 actually wrote.
  std::string encoded(argon2_encodedlen(kPasses, kMemoryKib, kLanes, kSaltBytes, kHashBytes, Argon2_id), '\0');
  const int status = argon2id_hash_encoded(kPasses, kMemoryKib, kLanes, secret.data(), secret.size(), salt.data(),
                                           salt.size(), kHashBytes, encoded.data(), encoded.size());
  // This is the same message create_staff_user shows when a hash is missing.
  if (status != ARGON2_OK) throw AppError::msg("Could not secure the password.");
  encoded.resize(std::strlen(encoded.c_str()));
  return encoded;
}

bool verify_secret(std::string_view secret, std::string_view stored) noexcept {
  return check_secret(secret, stored) == SecretCheck::Match;
}

SecretCheck check_secret(std::string_view secret, std::string_view stored) noexcept {
  try {
    auto phc = parse_phc(stored);
    // A text that is unreadable or too costly returns at once, without any Argon2 work.
    if (!phc || !within_cost_bounds(*phc)) return SecretCheck::Unverifiable;
    // pwdlen is 32 bits wide, so a longer secret cannot be hashed and counts as no match.
    if (secret.size() > UINT32_MAX) return SecretCheck::NoMatch;
    std::string secret_bytes(secret);
    // The output length is set to the stored hash's length, so the two can be compared byte for
    // byte.
    std::string computed(phc->hash.size(), '\0');
    argon2_context context{};
    context.out = bytes_of<uint8_t>(computed);
    context.outlen = static_cast<uint32_t>(computed.size());
    context.pwd = bytes_of<uint8_t>(secret_bytes);
    context.pwdlen = static_cast<uint32_t>(secret_bytes.size());
    context.salt = bytes_of<uint8_t>(phc->salt);
    context.saltlen = static_cast<uint32_t>(phc->salt.size());
    // Empty associated data is passed as a null pointer with a length of 0.
    context.ad = phc->data.empty() ? nullptr : bytes_of<uint8_t>(phc->data);
    context.adlen = static_cast<uint32_t>(phc->data.size());
    context.t_cost = phc->passes;
    context.m_cost = phc->memory_kib;
    context.lanes = phc->lanes;
    // Runs on one thread whatever the lane count; the lanes still shape the result.
    context.threads = 1;
    context.version = phc->version;
    context.flags = ARGON2_DEFAULT_FLAGS;
    // Parameters that libargon2 itself rejects make the text Unverifiable rather than a mismatch.
    if (argon2_ctx(&context, phc->type) != ARGON2_OK) return SecretCheck::Unverifiable;
    return crypto::constant_time_equal(computed, phc->hash) ? SecretCheck::Match : SecretCheck::NoMatch;
  } catch (...) {
    return SecretCheck::Unverifiable;
  }
}

bool within_secret_cost(std::string_view stored) noexcept {
  try {
    auto phc = parse_phc(stored);
    return !phc || within_cost_bounds(*phc);
  } catch (...) {
    // An exception while parsing counts as beyond the cost, the opposite of an unparseable text.
    return false;
  }
}

}  // namespace ombrelin::users
