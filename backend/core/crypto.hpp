#pragma once
// Thin wrappers over OpenSSL for the digests, keyed codes and random bytes
// the program needs.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct evp_md_ctx_st;

namespace ombrelin::crypto {

// Bytes from the operating system's secure random source.
std::vector<unsigned char> random_bytes(std::size_t count);
// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view data);
// SHA-256 of data that arrives in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view data);
  // Lower-case hexadecimal digest of everything given; call once.
  std::string finish_hex();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> context_;
};

// Raw 32-byte HMAC-SHA256.
std::vector<unsigned char> hmac_sha256(std::string_view key, std::string_view data);
std::string to_hex(const unsigned char* data, std::size_t size, bool upper = false);
// Compares without leaking where the inputs differ.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace ombrelin::crypto
