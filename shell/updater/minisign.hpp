#pragma once
// Signatures in minisign's format: Ed25519 over the file ("Ed") or over its
// BLAKE2b-512 digest ("ED"), plus a global signature that binds the trusted
// comment to the first one. Verified with OpenSSL.

#include <array>
#include <string>
#include <string_view>

namespace ombrelin::shell {

struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
};

// Reads a public key file's text ("untrusted comment: ..." and the key line),
// or that text encoded in base64 as it is kept in the configuration. Throws
// AppError::Msg when it is not one.
MinisignKey read_minisign_key(std::string_view text);

// Throws AppError::Msg unless `signature` (a signature file's text, or that
// text in base64) is a valid signature of `data` by `key`, trusted comment
// included. Answers the trusted comment, which only the key's holder could
// have written.
std::string verify_minisign(const MinisignKey& key, std::string_view signature, std::string_view data);

}  // namespace ombrelin::shell
