// The texts terminals send: attendance lines, query strings, serials and
// bodies that are not valid UTF-8. Tables of cases, then a seeded fuzz run
// that checks the parsers' promises on mangled input.

#include <gtest/gtest.h>

#include <random>

#include "core/clock.hpp"
#include "gateway/attlog_records.hpp"
#include "gateway/command_results.hpp"
#include "gateway/request_text.hpp"

using namespace ombrelin::gateway;

// scanned_at is rewritten to an ISO form with a T and seconds, so a time given without seconds
// gains ":00". raw_line drops leading spaces and trailing tabs or CR but keeps inner spaces and
// any extra fields. A 24-character user id still reads.
TEST(AttlogLine, ReadsTheTerminalsLineForms) {
  struct Case {
    std::string line;
    std::string user;
    std::string scanned_at;
    std::string raw;
  };
  const Case cases[] = {
      {"1001\t2024-03-05 07:08:09\t0\t1", "1001", "2024-03-05T07:08:09", "1001\t2024-03-05 07:08:09\t0\t1"},
      {"1001\t2024-03-05T07:08", "1001", "2024-03-05T07:08:00", "1001\t2024-03-05T07:08"},
      {"  A7 \t 2024-02-29 23:59:59 \t1\t\t\r", "A7", "2024-02-29T23:59:59", "A7 \t 2024-02-29 23:59:59 \t1"},
      {"1\t2000-02-29 00:00:00", "1", "2000-02-29T00:00:00", "1\t2000-02-29 00:00:00"},
      {"abcdefghijklmnopqrstuvwx\t2100-12-31 23:59:59", "abcdefghijklmnopqrstuvwx", "2100-12-31T23:59:59",
       "abcdefghijklmnopqrstuvwx\t2100-12-31 23:59:59"},
      {"5\t2024-04-30 12:00\textra fields\tstay", "5", "2024-04-30T12:00:00",
       "5\t2024-04-30 12:00\textra fields\tstay"},
  };
  for (const auto& c : cases) {
    auto record = parse_attlog_line(c.line);
    ASSERT_TRUE(record) << c.line;
    EXPECT_EQ(record->device_user_id, c.user);
    EXPECT_EQ(record->scanned_at, c.scanned_at);
    EXPECT_EQ(record->raw_line, c.raw);
  }
}

// Among the refusals: a user id over 24 characters or containing a dash or space, a missing TAB,
// single-digit fields, years outside 2000–2100, 29 February in 2023 or 2100, a day past the
// month's end, hour 24 and second 60.
TEST(AttlogLine, SkipsLinesThatDoNotRead) {
  const std::string refused[] = {
      "abcdefghijklmnopqrstuvwxy\t2024-03-05 07:08:09",  // 25 characters
      "10-01\t2024-03-05 07:08:09",
      "10 01\t2024-03-05 07:08:09",
      "\t2024-03-05 07:08:09",
      "1001 2024-03-05 07:08:09",  // no TAB
      "1001\t2024-3-05 07:08:09",
      "1001\t1999-12-31 07:08:09",
      "1001\t2101-01-01 07:08:09",
      "1001\t2023-02-29 07:08:09",
      "1001\t2100-02-29 07:08:09",
      "1001\t2024-04-31 07:08:09",
      "1001\t2024-03-05 24:00:00",
      "1001\t2024-03-05 07:08:60",
      "1001\t2024-03-05 07:60",
      "1001\t2024-03-05 07",
      "1001\t2024-03-05 07:08:09:10",
      "1001\t2024-03-05",
      "1001\t2024-03-05  07:08:09",
      "1001\t2024-03-05-01 07:08:09",
      "1001\t+024-03-05 07:08:09",
      "1001\t2024-03-05 7:08:09",
      "1001\t2024-00-05 07:08:09",
      "1001\t2024-03-00 07:08:09",
      "1001\t",
      "\xD9\xA1\xD9\xA2\t2024-03-05 07:08:09",  // Arabic-Indic digits are not ASCII
      "",
      "   \t  ",
  };
  for (const auto& line : refused) EXPECT_FALSE(parse_attlog_line(line)) << line;
}

// The value must be exactly two ASCII digits and lie inside the inclusive [low, high] range.
// Signs, spaces and a third digit are all refused.
TEST(AttlogLine, TwoDigitFieldsAreExactlyTwoDigitsWithinBounds) {
  struct Case {
    const char* text;
    unsigned low, high;
    std::optional<unsigned> value;
  };
  const Case cases[] = {{"00", 0, 23, 0},
                        {"23", 0, 23, 23},
                        {"24", 0, 23, std::nullopt},
                        {"7", 0, 23, std::nullopt},
                        {"007", 0, 23, std::nullopt},
                        {"+7", 0, 23, std::nullopt},
                        {" 7", 0, 23, std::nullopt},
                        {"00", 1, 12, std::nullopt},
                        {"12", 1, 12, 12},
                        {"1a", 0, 99, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ombrelin::parse_two_digits(c.text, c.low, c.high), c.value) << c.text;
}

// The body is split on LF and a trailing CR is dropped. Blank and unreadable lines are skipped, so
// the bad-month line goes while the valid line after it stays. An empty body yields no records.
TEST(AttlogBody, SplitsOnLineFeedsAndKeepsTheGoodLinesInOrder) {
  const std::string body =
      "1\t2024-03-05 07:00:00\r\n"
      "garbage line\r\n"
      "\r\n"
      "2\t2024-03-05 07:01:00\t0\t1\t\t\n"
      "3\t2024-13-05 07:02:00\n"
      "3\t2024-03-05 07:02:00";
  auto records = parse_attlog_records(body);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].device_user_id, "1");
  EXPECT_EQ(records[1].raw_line, "2\t2024-03-05 07:01:00\t0\t1");
  EXPECT_EQ(records[2].scanned_at, "2024-03-05T07:02:00");
  EXPECT_TRUE(parse_attlog_records("").empty());
}

// A '+' decodes to a space and the last duplicate key wins. A key with no '=' maps to an empty
// value, and an empty key is kept. Bytes that decode to invalid UTF-8 are replaced, as the final
// check shows.
TEST(TerminalQuery, DecodesLikeAForm) {
  auto query = decode_query("SN=%20ABC%20&table=ATTLOG&a=1&a=2&plus=x+y&bad=%zz%4&flag&&=empty");
  EXPECT_EQ(query["SN"], " ABC ");
  EXPECT_EQ(query["table"], "ATTLOG");
  EXPECT_EQ(query["a"], "2");  // the last value wins
  EXPECT_EQ(query["plus"], "x y");
  EXPECT_EQ(query["bad"], "%zz%4");  // a stray '%' stays
  EXPECT_EQ(query["flag"], "");
  EXPECT_EQ(query[""], "empty");
  EXPECT_EQ(decode_query("n=%C3%A9%FF")["n"], "\xC3\xA9\xEF\xBF\xBD");
}

// A present SN decides the serial even when it is empty or blank after trimming; the result is
// then no serial rather than a fallback to sn. Key matching is case-sensitive, and 64 bytes is the
// longest serial allowed.
TEST(TerminalQuery, SerialComesFromSNThenSnTrimmedAndAtMost64Bytes) {
  struct Case {
    std::string query;
    std::optional<std::string> serial;
  };
  const Case cases[] = {
      {"SN=ABC123", "ABC123"},
      {"sn=ABC123", "ABC123"},
      {"SN=%20ABC%20", "ABC"},
      {"SN=&sn=ABC", std::nullopt},  // a present SN decides
      {"SN=%20%20&sn=ABC", std::nullopt},
      {"sn=X&SN=Y", "Y"},
      {"Sn=ABC", std::nullopt},
      {"options=all", std::nullopt},
      {"SN=" + std::string(64, 'A'), std::string(64, 'A')},
      {"SN=" + std::string(65, 'A'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(serial_from_query(decode_query(c.query)), c.serial) << c.query;
}

// The NUL case is built with an explicit length so that the NUL byte is part of the string.
TEST(TerminalQuery, WellFormedSerialsAreAsciiLettersDigitsDashUnderscoreAndDot) {
  struct Case {
    std::string serial;
    bool well_formed;
  };
  const Case cases[] = {
      {"ABC123", true},
      {"a-b_c.9", true},
      {std::string(64, 'Z'), true},
      {"", false},
      {std::string("GOOD1\0", 6), false},
      {"GOOD1\xE2\x80\x8B", false},  // zero-width space
      {"G\xC3\x96OD1", false},
      {"GOOD 1", false},
      {"GOOD1\x7F", false},
      {"GOOD/1", false},
      {"GOOD1%", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_well_formed_serial(c.serial), c.well_formed) << c.serial;
}

// A cut-off sequence becomes a single replacement, while each byte of an overlong, surrogate or
// out-of-range sequence becomes one replacement of its own.
TEST(TerminalBodyText, InvalidUtf8BecomesReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC3", r},
      {"\xE2\x82", r},  // a cut-off sequence is one replacement
      {"\xE2\x82"
       "A",
       r + "A"},
      {"\xC0\xAF", r + r},                  // overlong
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\x80\x80", r + r},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}

// Each line needs a readable ID, and spaces around keys and values are ignored. Return is optional
// and its last value wins. A later unreadable ID drops the line, while a later readable one
// replaces an earlier bad one. IDs may be signed, but one past the int64 maximum is refused. The
// ID key is exact, and a lowercase return is simply ignored.
TEST(CommandResults, ReadOneResultPerLineWithAReadableId) {
  struct Expected {
    int64_t id;
    std::string code;
  };
  struct Case {
    std::string body;
    std::vector<Expected> results;
  };
  const Case cases[] = {
      {"ID=12&Return=0&CMD=ENROLL_FP", {{12, "0"}}},
      {"ID = 7 & Return = 0 ", {{7, "0"}}},
      {"ID=1&Return=0\r\nID=2&Return=-1\r\n", {{1, "0"}, {2, "-1"}}},
      {"ID=3", {{3, ""}}},
      {"Return=0&CMD=X\nID=abc&Return=0\nID=4&Return=2", {{4, "2"}}},
      {"ID=5&ID=x&Return=0", {}},  // a later unreadable ID undoes the first
      {"ID=x&ID=6", {{6, ""}}},
      {"ID=+8&Return=0&Return=1", {{8, "1"}}},
      {"ID=-9", {{-9, ""}}},
      {"ID=9223372036854775808", {}},
      {"id=10&Return=0", {}},  // keys are exact
      {"ID=11&return=0", {{11, ""}}},
      {"ID&Return=0", {}},
      {"\n\n  \n", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto results = parse_command_results(c.body);
    ASSERT_EQ(results.size(), c.results.size()) << c.body;
    for (std::size_t i = 0; i < results.size(); ++i) {
      EXPECT_EQ(results[i].id, c.results[i].id) << c.body;
      EXPECT_EQ(results[i].return_code, c.results[i].code) << c.body;
    }
  }
}

// There are 20000 rounds, each taking one of four seeds through one to six random inserts, erases
// or overwrites. The edits draw on separators, digits, letters and non-ASCII bytes. The fixed seed
// makes every run repeat the same inputs.
TEST(TerminalTextFuzz, MangledInputNeverBreaksTheParsersPromises) {
  std::mt19937 random(20240305);
  const std::string seeds[] = {"1001\t2024-03-05 07:08:09\t0\t1\r\n", "A7\t2000-02-29T23:59\n",
                               "SN=SIM1&table=ATTLOG&Stamp=9999", "ID=12&Return=0&CMD=ENROLL_FP\n"};
  const std::string alphabet = std::string("\t\r\n :-T+&=%0123456789AZaz") + "\xC3\xA9\xFF\x80";
  // Validity is defined as utf8_lossy leaving the text unchanged, which relies on utf8_lossy
  // returning valid input untouched.
  auto is_valid_utf8 = [](const std::string& text) { return utf8_lossy(text) == text; };
  for (int round = 0; round < 20000; ++round) {
    std::string input = seeds[random() % std::size(seeds)];
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
      // On an empty input the position is 0. An insert there is fine, and an erase or overwrite is
      // skipped.
      const std::size_t at = input.empty() ? 0 : random() % input.size();
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: input.insert(input.begin() + static_cast<long>(at), c); break;
        case 1:
          if (!input.empty()) input.erase(at, 1);
          break;
        default:
          if (!input.empty()) input[at] = c;
      }
    }
    // The attendance and command-result parsers get the cleaned text, but decode_query gets the
    // raw input, because it must make its own output valid.
    const std::string text = utf8_lossy(input);
    ASSERT_TRUE(is_valid_utf8(text));
    for (const auto& record : parse_attlog_records(text)) {
      ASSERT_GE(record.device_user_id.size(), 1u);
      ASSERT_LE(record.device_user_id.size(), 24u);
      // Every timestamp comes out in the same 19-character form, YYYY-MM-DDTHH:MM:SS.
      ASSERT_EQ(record.scanned_at.size(), 19u);
      ASSERT_TRUE(parse_attlog_line(record.raw_line)) << record.raw_line;  // a raw line reads again
    }
    const auto query = decode_query(input);
    for (const auto& [key, value] : query) ASSERT_TRUE(is_valid_utf8(key) && is_valid_utf8(value));
    if (auto serial = serial_from_query(query)) {
      ASSERT_LE(serial->size(), 64u);
    }
    for (const auto& result : parse_command_results(text)) {
      ASSERT_TRUE(is_valid_utf8(result.return_code));
      ASSERT_EQ(result.return_code.find('\n'), std::string::npos);
      ASSERT_EQ(result.return_code.find('&'), std::string::npos);
    }
  }
}
