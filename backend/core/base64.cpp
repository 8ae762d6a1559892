/*
 * Encodes and decodes base64 through OpenSSL's block functions, with strict checks in front of the
 * decoder. canonical_padded vets the standard form before EVP_DecodeBlock runs, and the padding
 * bytes it counts are then cut off. The URL-safe form is mapped onto the standard alphabet and
 * padded, then sent down the same path; encoding runs the other way.
 */
#include "core/base64.hpp"

#include <openssl/evp.h>

#include <vector>

namespace ombrelin::base64 {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value_of(char c) {
  auto pos = kStandard.find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

// Checks the padded standard form strictly; OpenSSL's decoder alone accepts
// white space and ignores non-zero trailing bits.
bool canonical_padded(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  std::size_t pad = 0;
  // Two '=' mean the last group carries one byte, and one '=' means two bytes. A third '=' fails
  // the alphabet check below.
  if (!text.empty() && text.back() == '=') pad = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
  for (std::size_t i = 0; i < text.size() - pad; ++i) {
    if (value_of(text[i]) < 0) return false;
  }
  if (pad > 0) {
    // Bits past the final byte must be zero: two spare bits with one '=', four with two. For
    // example, "QQ==" passes while "QR==" is refused, since 'R' (17) has a low bit set.
    int last = value_of(text[text.size() - pad - 1]);
    if (pad == 2 && (last & 0x0f) != 0) return false;
    if (pad == 1 && (last & 0x03) != 0) return false;
  }
  return true;
}

std::string translate(std::string_view text, char from62, char from63, char to62, char to63) {
  std::string out(text);
  for (char& c : out) {
    if (c == from62) c = to62;
    else if (c == from63) c = to63;
  }
  return out;
}

}  // namespace

std::string encode(std::string_view bytes) {
  // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
  // writes.
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

std::string encode_url(std::string_view bytes) {
  std::string text = translate(encode(bytes), '+', '/', '-', '_');
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

std::optional<std::string> decode(std::string_view text) {
  if (!canonical_padded(text)) return std::nullopt;
  if (text.empty()) return std::string();
  std::vector<unsigned char> out(3 * text.size() / 4 + 1);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding bytes as data; drop them.
  std::size_t pad = text.size() - text.find_last_not_of('=') - 1;
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n) - pad);
}

std::optional<std::string> decode_url(std::string_view text) {
  // A '+' or '/' would survive translate unchanged and pass as valid, so both are refused here.
  if (text.find_first_of("+/=") != std::string_view::npos) return std::nullopt;
  // A length of 4n+1 leaves one character holding only 6 bits, less than a byte, so no padding can
  // make it valid.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string padded = translate(text, '-', '_', '+', '/');
  // Lengths of 2 or 3 modulo 4 get two or one '='. For example, 6 characters become 8.
  padded.append((4 - padded.size() % 4) % 4, '=');
  return decode(padded);
}

}  // namespace ombrelin::base64
