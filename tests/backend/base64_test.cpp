#include <gtest/gtest.h>

#include "core/base64.hpp"

using namespace ombrelin;

TEST(Base64, RoundTripsBothAlphabets) {
  const std::string samples[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\xfb\xff\xfe\x00", 4)};
  for (const auto& s : samples) {
    EXPECT_EQ(base64::decode(base64::encode(s)), s);
    EXPECT_EQ(base64::decode_url(base64::encode_url(s)), s);
  }
  EXPECT_EQ(base64::encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64::encode("fo"), "Zm8=");
  EXPECT_EQ(base64::encode_url(std::string("\xfb\xff", 2)), "-_8");
}

TEST(Base64, StrictDecodingRefusesNonCanonicalText) {
  struct Case {
    const char* text;
    bool url;
  };
  const Case refused[] = {
      {"Zm8", false},       // missing padding
      {"Zm9=", false},      // non-zero trailing bits
      {"Zm 8=", false},     // white space
      {"Zm8=\n", false},    // trailing newline
      {"Z===", false},      // too much padding
      {"-_8=", false},      // URL alphabet in standard text
      {"+/8", true},        // standard alphabet in URL text
      {"Zm8=", true},       // padding in URL text
      {"Zm9", true},        // non-zero trailing bits
      {"A", true},          // impossible length
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(c.url ? base64::decode_url(c.text) : base64::decode(c.text)) << c.text;
  }
}
