#pragma once
// Passwords and PINs as Argon2 hashes in PHC text form. Neither routine
// touches the database or shared state; the restore of a backup and sign-in
// verify with the same routine.

#include <string>
#include <string_view>

namespace ombrelin::users {

// A new "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>" text with a fresh
// random salt; Msg "Could not secure the password." when hashing fails.
std::string hash_secret(std::string_view secret);

// Whether `secret` (its exact bytes) matches a stored PHC text of any Argon2
// variant, version 16 or 19, and the parameters written in it. Anything
// unreadable, or asking for more work than within_secret_cost allows, is no
// match at once; never throws.
bool verify_secret(std::string_view secret, std::string_view stored) noexcept;

// verify_secret's finding, telling a text no secret ever matches (not an
// Argon2 PHC text, beyond within_secret_cost, or parameters libargon2
// refuses) from a secret that is not the one hashed.
enum class SecretCheck { Match, NoMatch, Unverifiable };
SecretCheck check_secret(std::string_view secret, std::string_view stored) noexcept;

// False for an Argon2 text whose memory, passes or lanes exceed what this
// program ever verifies; a text that is no Argon2 hash at all costs nothing
// and passes.
bool within_secret_cost(std::string_view stored) noexcept;

}  // namespace ombrelin::users
