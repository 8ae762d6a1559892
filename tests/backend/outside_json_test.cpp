// JSON from outside the program: nesting depth, keys repeated within one
// object, and the size of a request, read without recursion however deep the
// text goes.

#include <gtest/gtest.h>

#include "core/outside_json.hpp"

using namespace ombrelin;

namespace {

using Path = std::vector<std::optional<std::string>>;

// `levels` arrays, one inside the other, around a number.
std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); }

// The args text becomes the value of "args", one level inside the request envelope.
std::string request_with(const std::string& args) { return R"({"cmd":"get_member","args":)" + args + "}"; }

// Fault detail expected wherever nesting passes the limit.
const std::string kTooDeep = "nesting deeper than 64 levels";

}  // namespace

// 64 arrays read and 65 do not; the path is 64 nullopt steps because array positions carry no key.
// At 100,000 levels the fault is at the same place, so reading stops at the limit. Path steps are
// a key for an object member or nullopt for an array element.
TEST(OutsideJson, NestingPastTheLimitAndRepeatedKeysAreFaultsWithTheirPlace) {
  const struct {
    std::string text;
    std::optional<std::string> detail;  // none: no fault
    Path path;
  } cases[] = {
      {nested_arrays(64), std::nullopt, {}},
      {nested_arrays(65), kTooDeep, Path(64, std::nullopt)},
      {nested_arrays(100'000), kTooDeep, Path(64, std::nullopt)},
      {R"({"a":{"b":[{"c":1,"c":2}]}})", "duplicate field `c`", {"a", "b", std::nullopt, "c"}},
      {R"({"a":1,"b":{"a":1},"c":[{"a":1},{"a":2}]})", std::nullopt, {}},
      {R"({"a":{"b":2},"a":{"b":3}})", "duplicate field `a`", {"a"}},
  };
  for (const auto& c : cases) {
    const auto label = c.text.substr(0, 60);
    CheckedJson parsed = parse_checked_json(c.text);
    ASSERT_EQ(parsed.fault.has_value(), c.detail.has_value()) << label;
    // Cases with no expected fault only check that none was reported.
    if (!c.detail) continue;
    EXPECT_EQ(parsed.fault->detail, *c.detail) << label;
    EXPECT_EQ(parsed.fault->path, c.path) << label;
  }
}

TEST(OutsideJson, ValuesWithinTheLimitAreReadWhole) {
  CheckedJson parsed = parse_checked_json(nested_arrays(64));
  const nlohmann::json* inner = &parsed.value;
  // Descends 64 single-element arrays to the number, showing the value at the limit is kept whole.
  for (int i = 0; i < 64; ++i) {
    ASSERT_TRUE(inner->is_array() && inner->size() == 1) << "level " << i;
    inner = &(*inner)[0];
  }
  EXPECT_EQ(*inner, 1);
  // Trailing text after a complete value is not a recorded fault but a thrown parse_error.
  EXPECT_THROW(parse_checked_json(R"({"a":1} trailing)"), nlohmann::json::parse_error);
}

// A fault inside one argument's value is kept in arg_fault under that argument's key and the
// request is still read. Faults in the envelope itself, such as a repeated cmd, arguments that are
// not an object, or trailing text, throw an AppError starting "Data error: ".
TEST(OutsideJson, RequestFaultsInsideAnArgumentNameItOthersRefuseTheRequest) {
  const struct {
    std::string text;
    std::string refusal;  // empty: the request is read
    std::optional<ArgFault> fault;
  } cases[] = {
      // The whole request may nest 64 levels: envelope, arguments, 62 arrays.
      {request_with(R"({"id":)" + nested_arrays(62) + "}"), "", std::nullopt},
      {request_with(R"({"id":)" + nested_arrays(63) + "}"), "", ArgFault{"id", kTooDeep}},
      {request_with(R"({"id":)" + nested_arrays(100'000) + "}"), "", ArgFault{"id", kTooDeep}},
      {request_with(R"({"design":{"business":{"name":"Gym A","name":"Gym B"}}})"), "",
       ArgFault{"design", "duplicate field `name`"}},
      {request_with(R"({"id":"a","id":"b"})"), "", ArgFault{"id", "duplicate field `id`"}},
      {R"({"cmd":"app_status","cmd":"logout","args":{}})", "Data error: duplicate field `cmd`", std::nullopt},
      {request_with(nested_arrays(64)), "Data error: " + kTooDeep, std::nullopt},
      {request_with("{}") + " {}", "Data error: [json.exception.parse_error.101]", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto label = c.text.substr(0, 80);
    try {
      CheckedRequest request = read_request_text(c.text);
      // Reaching this line means the request was read, so the case must expect no refusal.
      ASSERT_EQ(c.refusal, "") << label;
      EXPECT_EQ(request.message["cmd"], "get_member") << label;
      ASSERT_EQ(request.arg_fault.has_value(), c.fault.has_value()) << label;
      if (c.fault) {
        EXPECT_EQ(request.arg_fault->key, c.fault->key) << label;
        EXPECT_EQ(request.arg_fault->detail, c.fault->detail) << label;
      }
    } catch (const AppError& e) {
      EXPECT_NE(c.refusal, "") << label << ": " << e.display();
      // Only the start of the display text is compared, since a parse error's text continues past
      // its code.
      EXPECT_EQ(e.display().rfind(c.refusal, 0), 0u) << label << ": " << e.display();
    }
  }
}

TEST(OutsideJson, RequestsAreReadUpTo16MiB) {
  const std::string head = R"({"cmd":"app_status","args":{"pad":")";
  const std::string tail = R"("}})";
  // Pads the string so the whole text is exactly kMaxRequestBytes, which the next line pins at 16
  // × 1024 × 1024 = 16,777,216 bytes.
  std::string largest = head + std::string(kMaxRequestBytes - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(largest.size(), 16u * 1024 * 1024);
  EXPECT_EQ(read_request_text(largest).message["cmd"], "app_status");

  // One more character inside the padding puts the text one byte over the limit.
  largest.insert(head.size(), "x");
  try {
    read_request_text(largest);
    ADD_FAILURE() << "a request over 16 MiB was read";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "Data error: a request may be at most 16 MiB");
  }
}
