/*
 * Reads minisign public keys and checks minisign signatures with OpenSSL's Ed25519. Both entry
 * points first normalise their input with minisign_text and split it with lines_of. In each case
 * the second line is base64 of a two-byte algorithm tag, the 8-byte key id, then the key or the
 * signature. verify_minisign checks the file signature over the data, or over its BLAKE2b-512
 * digest, and then the global signature over the file signature followed by the trusted comment,
 * and returns that comment. Each failure raises an AppError carrying one of four fixed messages.
 */
#include "updater/minisign.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <openssl/evp.h>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/error.hpp"

namespace ombrelin::shell {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kSignatureSize = 64;

constexpr std::string_view kUnreadableKey = "The update key built into the program cannot be read.";
constexpr std::string_view kUnreadableSignature = "The update's signature cannot be read.";
constexpr std::string_view kOtherKey = "The update is signed with a key this program does not trust.";
constexpr std::string_view kInvalidSignature = "The update's signature does not match the downloaded package.";

// The file's text as given, or decoded from base64 when it is not text yet.
std::string minisign_text(std::string_view given) {
  // Text that already begins with the untrusted comment is kept as it is; otherwise whitespace is
  // stripped, so wrapped base64 decodes. A failed decode gives an empty string, which callers
  // reject for having too few lines.
  if (given.starts_with(kUntrustedPrefix)) return std::string(given);
  std::string compact(given);
  std::erase_if(compact, [](char c) { return c == '\n' || c == '\r' || c == ' '; });
  return base64::decode(compact).value_or(std::string());
}

// A trailing '\r' is dropped, so CRLF files parse the same way. A final newline adds no empty
// line: "a\nb\n" gives {"a", "b"}.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string line(text.substr(0, end));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// A null key or context, or a failed init, is reported as an unreadable key. Ed25519 takes no
// separate digest, so init passes none and EVP_DigestVerify receives the whole message. A mismatch
// returns false instead of throwing, so each caller picks its own message.
bool ed25519_verifies(const MinisignKey& key, std::string_view signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.public_key.data(), key.public_key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    throw AppError::msg(kUnreadableKey);
  }
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::string blake2b512(std::string_view data) {
  // Sized for the largest digest, then cut to the size EVP_Digest reports: 64 bytes for
  // BLAKE2b-512.
  std::string digest(EVP_MAX_MD_SIZE, '\0');
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &size, EVP_blake2b512(),
                 nullptr) != 1) {
    throw AppError::msg(kUnreadableSignature);
  }
  digest.resize(size);
  return digest;
}

}  // namespace

MinisignKey read_minisign_key(std::string_view text) {
  const auto lines = lines_of(minisign_text(text));
  // The key line must decode to exactly 2 + 8 + 32 = 42 bytes that begin with "Ed".
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) throw AppError::msg(kUnreadableKey);
  const auto bytes = base64::decode(lines[1]);
  MinisignKey key;
  if (!bytes || bytes->size() != 2 + key.key_id.size() + key.public_key.size() || !bytes->starts_with("Ed")) {
    throw AppError::msg(kUnreadableKey);
  }
  std::copy_n(bytes->begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(bytes->begin() + 2 + key.key_id.size(), key.public_key.size(), key.public_key.begin());
  return key;
}

std::string verify_minisign(const MinisignKey& key, std::string_view signature, std::string_view data) {
  const auto lines = lines_of(minisign_text(signature));
  // The lines are: untrusted comment, signature, trusted comment, global signature. Any lines
  // after these are ignored.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    throw AppError::msg(kUnreadableSignature);
  }
  const auto main = base64::decode(lines[1]);
  const auto global = base64::decode(lines[3]);
  // main must be 2 + 8 + 64 = 74 bytes, and global must be 64 bytes.
  if (!main || main->size() != 2 + key.key_id.size() + kSignatureSize || !global ||
      global->size() != kSignatureSize) {
    throw AppError::msg(kUnreadableSignature);
  }
  const std::string_view algorithm = std::string_view(*main).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") throw AppError::msg(kUnreadableSignature);
  // Key ids are compared before any cryptography, so a signature made with another key gets its
  // own message.
  if (std::memcmp(key.key_id.data(), main->data() + 2, key.key_id.size()) != 0) throw AppError::msg(kOtherKey);

  const std::string_view file_signature = std::string_view(*main).substr(2 + key.key_id.size());
  // "ED" signs the 64-byte BLAKE2b-512 digest of the data, and "Ed" signs the data itself.
  const bool file_ok = algorithm == "ED" ? ed25519_verifies(key, file_signature, blake2b512(data))
                                         : ed25519_verifies(key, file_signature, data);
  if (!file_ok) throw AppError::msg(kInvalidSignature);
  // The trusted comment is signed together with the file's signature.
  std::string comment = lines[2].substr(kTrustedPrefix.size());
  // The comment is taken without its prefix and appended to the raw file signature bytes. So the
  // comment cannot be moved onto another file's signature.
  const std::string trusted = std::string(file_signature) + comment;
  if (!ed25519_verifies(key, *global, trusted)) throw AppError::msg(kInvalidSignature);
  return comment;
}

}  // namespace ombrelin::shell
