#pragma once
// Base64 after RFC 4648: the standard alphabet with "=" padding, and the
// URL-safe alphabet without padding. Decoding is strict: any character
// outside the alphabet, wrong padding or non-zero trailing bits is refused.

#include <optional>
#include <string>
#include <string_view>

namespace ombrelin::base64 {

std::string encode(std::string_view bytes);
std::string encode_url(std::string_view bytes);

std::optional<std::string> decode(std::string_view text);
std::optional<std::string> decode_url(std::string_view text);

}  // namespace ombrelin::base64
