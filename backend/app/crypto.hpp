#pragma once
// Thin wrappers over OpenSSL for the digests, keyed codes and random bytes
// the program needs.

#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::crypto {

// Bytes from the operating system's secure random source.
std::vector<unsigned char> random_bytes(std::size_t count);
// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view data);
// Raw 32-byte HMAC-SHA256.
std::vector<unsigned char> hmac_sha256(std::string_view key, std::string_view data);
std::string to_hex(const unsigned char* data, std::size_t size, bool upper = false);
// Compares without leaking where the inputs differ.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace ombrelin::crypto
