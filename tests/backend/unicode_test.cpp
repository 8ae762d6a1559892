#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/unicode.hpp"
#include "core/text.hpp"

using namespace ombrelin;

TEST(UnicodeText, TrimsUnicodeWhiteSpaceOnlyAtTheEnds) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"  Ann Perera ", "Ann Perera"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\u00a0\u3000\u2003name\u2029\u0085", "name"},  // no-break, ideographic, em space, separators, NEL
      {"a \u00a0 b", "a \u00a0 b"},                     // inner space stays
      {"\u200bzero-width\u200b", "\u200bzero-width\u200b"},  // not white space
      {" \xff ", "\xff"},                               // a stray byte stays and stops the trim
      {"   ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::trim(c.in), c.out) << c.in;
    EXPECT_EQ(trim_text(c.in), c.out) << c.in;
  }
}

TEST(UnicodeText, CountsScalarValuesNotBytes) {
  EXPECT_EQ(unicode::scalar_count(""), 0u);
  EXPECT_EQ(unicode::scalar_count("abcdef"), 6u);
  EXPECT_EQ(unicode::scalar_count("éééééé"), 6u);  // twelve bytes
  EXPECT_EQ(unicode::scalar_count("😀"), 1u);
  EXPECT_EQ(unicode::scalar_count("e\u0301"), 2u);  // a combining accent is its own scalar
}

TEST(UnicodeText, CaseMappingIsFullAndLocaleFree) {
  const struct {
    std::string in;
    std::string upper;
    std::string lower;
  } cases[] = {
      {"ß", "SS", "ß"},
      {"Straße", "STRASSE", "straße"},
      {"OWNER@Gym.LK", "OWNER@GYM.LK", "owner@gym.lk"},
      {"ÀÉÎ", "ÀÉÎ", "àéî"},
      {"ΟΔΟΣ", "ΟΔΟΣ", "οδος"},  // final sigma
      {"Iı", "II", "iı"},        // no Turkish rules
      {"lkr", "LKR", "lkr"},
      {"\u212a", "\u212a", "k"},  // Kelvin sign lower-cases to ASCII
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::to_upper(c.in), c.upper) << c.in;
    EXPECT_EQ(unicode::to_lower(c.in), c.lower) << c.in;
  }
}

TEST(UnicodeText, SplitKeepsEveryPieceBetweenSeparators) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"a,b", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {",a,", {"", "a", ""}},
      {"", {""}},
      {"no separator", {"no separator"}},
  };
  for (const auto& c : cases) {
    const auto parts = split_text(c.text, ',');
    EXPECT_EQ(std::vector<std::string>(parts.begin(), parts.end()), c.pieces) << c.text;
  }
}

TEST(UnicodeText, TellsWellFormedUtf8FromMalformedBytes) {
  struct Case {
    std::string text;
    bool well_formed;
  };
  const Case cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"Ā 日本 🏋", true},
      {"A\xFF" "B", false},
      {"\xC3", false},                  // cut short
      {"\x80", false},                  // a continuation byte with no lead
      {"A\xBF" "B", false},
      {"\xC0\xAF", false},              // overlong
      {"\xED\xA0\x80", false},          // a surrogate
      {"\xF4\x90\x80\x80", false},      // above U+10FFFF
      // Past and inside the runs of ASCII checked whole.
      {std::string(40, 'a') + "\xFF", false},
      {std::string(20, 'a') + "\xFF" + std::string(40, 'b'), false},
      {std::string(31, 'a') + "\xC3" + std::string(40, 'b'), false},
      {std::string(32, 'a') + "\x80" + std::string(32, 'b'), false},
      {std::string(33, 'a') + "日本" + std::string(64, 'b') + "🏋", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ombrelin::unicode::is_well_formed(c.text), c.well_formed) << c.text;
}
