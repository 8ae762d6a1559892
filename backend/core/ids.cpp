/*
 * Makes a random version 4 UUID in 8-4-4-4-12 lower-case hex form from 16 bytes of OpenSSL
 * randomness.
 */
#include "core/ids.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstdlib>

namespace ombrelin {

std::string new_id() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // The system's random source failing leaves nothing sound to do.
    std::abort();
  }
  // Sets the version nibble to 4 and the top two bits of byte 8 to 10, the RFC 4122 variant.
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

}  // namespace ombrelin
