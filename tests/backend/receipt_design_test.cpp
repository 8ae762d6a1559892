// The gym's receipt design: its strict reader, the fallback from the gym's
// profile, and saving with its limits.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json_read.hpp"
#include "backend/gym_fixtures.hpp"
#include "db/meta.hpp"
#include "payments/receipt_design.hpp"
#include "state/guards.hpp"

using namespace ombrelin;
using nlohmann::json;
using nlohmann::ordered_json;
using testing_support::TestApp;

namespace {

ordered_json default_design_with(const std::string& name) {
  auto design = payments::to_json(payments::default_receipt_design());
  design["business"]["name"] = name;
  return design;
}

// Returns the reader's message for a json_read::Mismatch, "not JSON" for any other JSON exception
// (such as trailing text after the object), and "read" when parsing succeeds, so that each case
// below compares a single string.
std::string mismatch_of(std::string_view text) {
  try {
    payments::parse_receipt_design(text);
  } catch (const json_read::Mismatch& e) {
    return e.what();
  } catch (const json::exception&) {
    return "not JSON";
  }
  return "read";
}

}  // namespace

TEST(ReceiptDesignReader, MissingKeysTakeDefaultsAndOddValuesAreRefused) {
  // Only some keys are given: a4 carries just its notes and every other a4 key keeps its default,
  // the thermal block is missing entirely and takes its defaults, and the unknown "extra" key is
  // skipped without an error.
  const auto partial = payments::parse_receipt_design(R"( {"a4":{"notes":"Hi"},"accent":"plum","extra":1} )");
  EXPECT_EQ(partial.a4.title, "Payment receipt");
  EXPECT_EQ(partial.a4.notes, "Hi");
  EXPECT_EQ(partial.accent, payments::ReceiptAccent::Plum);
  EXPECT_EQ(partial.thermal.footer, "Thank you! See you at the gym.");

  struct Case {
    const char* text;
    const char* problem;
  };
  // Each text is refused with its own message. Duplicate keys are refused inside nested objects as
  // well as at the top, and a top-level array is refused because the design must be an object.
  const Case cases[] = {
      {R"({"accent":"red"})", "unknown variant `red`, expected one of `navy`, `teal`, `plum`, `ember`, `graphite`"},
      {R"({"defaultPaper":"a4"})", "unknown variant `a4`, expected one of `A4`, `80mm`"},
      {R"({"a4":{"showQr":"yes"}})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"business":{"name":null}})", "invalid type: null, expected a string"},
      {R"({"business":null})", "invalid type: null, expected struct Business"},
      {R"({"logo":5})", "invalid type: integer `5`, expected a string"},
      {R"({"accent":"navy","accent":"teal"})", "duplicate field `accent`"},
      {R"({"business":{"name":"A","name":"B"}})", "duplicate field `name`"},
      {R"([])", "invalid type: sequence, expected struct ReceiptDesign"},
      {R"({} x)", "not JSON"},
      {R"({}{})", "not JSON"},
  };
  for (const auto& c : cases) EXPECT_EQ(mismatch_of(c.text), c.problem) << c.text;
  // Unknown keys are ignored, but not read past 64 levels of nesting.
  auto with_extra = [](std::size_t arrays) {
    // Builds {"accent":"teal","extra":[[...]]} with the given count of nested arrays. The limit
    // counts the outer object as a level: 63 arrays make 64 levels and are read, while 64 arrays
    // make 65 levels and are refused.
    return R"({"accent":"teal","extra":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  EXPECT_EQ(mismatch_of(with_extra(63)), "read");
  EXPECT_EQ(mismatch_of(with_extra(64)), "nesting deeper than 64 levels");
  // Input nested far past the limit gets the same message as input just one level over it.
  EXPECT_EQ(mismatch_of(with_extra(100'000)), "nesting deeper than 64 levels");
  // the same key in two different objects is fine
  EXPECT_EQ(mismatch_of(R"({"a4":{"footer":"x"},"thermal":{"footer":"y"}})"), "read");
}

namespace {

// Signs in as OWNER before each test. stored() and store() read and write the raw receipt_design
// text in app_meta directly, bypassing the commands, so that a test can plant text the save
// command would refuse and then check what was left in place. valid_design() gives only a business
// name.
struct ReceiptDesigns : ::testing::Test {
  TestApp t;
  void SetUp() override { t.sign_in_as("OWNER"); }
  std::optional<std::string> stored() {
    auto conn = t.db();
    return read_app_meta(*conn, "receipt_design");
  }
  void store(const std::string& text) {
    auto conn = t.db();
    set_app_meta(*conn, "receipt_design", text);
  }
  json valid_design() { return {{"business", {{"name", "Iron Temple"}}}}; }
};

}  // namespace

TEST_F(ReceiptDesigns, WithoutASavedDesignTheGymProfileFillsTheBusinessBlock) {
  const auto design = t.ok("get_receipt_design");
  // With nothing stored, the answer is the default design with the gym profile's name in it. The
  // dump() comparison also pins the key order and every default value.
  EXPECT_EQ(design, default_design_with("Iron Temple"));
  EXPECT_EQ(design.dump(),
            R"({"business":{"name":"Iron Temple","address":"","phone":"","email":"","registration":""},"logo":null,)"
            R"("accent":"navy","defaultPaper":"A4","a4":{"title":"Payment receipt","showQr":true,)"
            R"("showMemberContact":true,"showSignature":true,"notes":"","footer":"Thank you for training with us."},)"
            R"("thermal":{"showLogo":true,"showQr":false,"showCashier":true,"footer":"Thank you! See you at the gym."}})");
  {
    auto conn = t.db();
    // Editing the tenant row changes the very next answer, so the business block comes from the
    // profile on each call. The empty stored() check that follows shows that reading never saves a
    // design.
    db::execute(*conn, "UPDATE tenant SET address = 'Main St', phone = '011', email = 'gym@example.com', name = 'Iron 2'");
  }
  const auto updated = t.ok("get_receipt_design");
  EXPECT_EQ(updated["business"]["name"], "Iron 2");
  EXPECT_EQ(updated["business"]["address"], "Main St");
  EXPECT_EQ(updated["business"]["email"], "gym@example.com");
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(ReceiptDesigns, AStoredDesignIsUsedAsStoredOrIgnoredWhole) {
  store("{}");
  // An empty stored object counts as a valid design. Every key takes its default, including an
  // empty business name, so the profile does not fill in the name in this case.
  EXPECT_EQ(t.ok("get_receipt_design"), default_design_with(""));

  const std::string too_deep = R"({"accent":"teal","extra":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  // Each of these stored texts (unknown variant, wrong type, trailing text, repeated key,
  // non-JSON, nesting too deep) is ignored whole: the answer falls back to the profile, and the
  // stored text is left as it was rather than overwritten.
  for (const std::string& bad : std::vector<std::string>{R"({"accent":"red"})", R"({"a4":{"showQr":"no"}})",
                                                         R"({"accent":"teal"} trailing)",
                                                         R"({"accent":"teal","accent":"plum"})", "not json",
                                                         too_deep}) {
    store(bad);
    EXPECT_EQ(t.ok("get_receipt_design"), default_design_with("Iron Temple")) << bad;
    EXPECT_EQ(stored(), bad);
  }
}

TEST_F(ReceiptDesigns, FallbackWithoutAGymIsADatabaseError) {
  TestApp bare;
  set_session(bare.state(), SessionUser{"u", "Una", "una", "OWNER"});
  // The second app has no gym row. Once a session is set on it directly, the fallback's query of
  // the profile finds nothing, and the command reports that as a database error.
  EXPECT_EQ(bare.err("get_receipt_design"), "Database error: Query returned no rows");
}

TEST_F(ReceiptDesigns, SavingTrimsFillsTheTitleAndStoresWhatItReturns) {
  json design = {{"business", {{"name", "  Iron Temple  "}, {"address", " 12 Main St "}}},
                 {"logo", "data:image/png;base64,iVBOR"},
                 {"accent", "ember"},
                 {"defaultPaper", "80mm"},
                 {"a4", {{"title", "   "}, {"showQr", false}}},
                 {"thermal", {{"footer", " Bye "}}},
                 {"unknown", true}};
  // Saving trims the business and footer texts and replaces an all-blank A4 title with the default
  // title. It keeps the flags that were given, fills the missing ones with defaults and drops
  // unknown keys. It then stores exactly the JSON it returns, which get_receipt_design gives back
  // unchanged.
  const auto saved = t.ok("save_receipt_design", {{"design", design}});
  EXPECT_EQ(saved["business"]["name"], "Iron Temple");
  EXPECT_EQ(saved["business"]["address"], "12 Main St");
  EXPECT_EQ(saved["a4"]["title"], "Payment receipt");
  EXPECT_EQ(saved["a4"]["showQr"], false);
  EXPECT_EQ(saved["a4"]["showSignature"], true);
  EXPECT_EQ(saved["thermal"]["footer"], "Bye");
  EXPECT_EQ(saved["accent"], "ember");
  EXPECT_EQ(saved["defaultPaper"], "80mm");
  EXPECT_FALSE(saved.contains("unknown"));
  EXPECT_EQ(stored(), saved.dump());
  EXPECT_EQ(t.ok("get_receipt_design"), saved);

  auto conn = t.db();
  // The newest audit row, the one with the highest rowid, belongs to the save: an UPDATE on
  // receipt_design with neither an entity id nor details.
  auto audit = db::query_row(*conn, "SELECT action, entity, entity_id, details FROM audit_log ORDER BY rowid DESC");
  EXPECT_EQ(db::text(audit, 0), "UPDATE");
  EXPECT_EQ(db::text(audit, 1), "receipt_design");
  EXPECT_EQ(db::opt_text(audit, 2), std::nullopt);
  EXPECT_EQ(db::opt_text(audit, 3), std::nullopt);
}

TEST_F(ReceiptDesigns, TextsAreLimitedInCharactersInTheirOrder) {
  const auto repeat = [](const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  struct Case {
    json design;
    std::string message;
  };
  // Limits count characters, not bytes. The two-byte UTF-8 é repeated 81 times is 162 bytes but 81
  // characters, so it is refused, while 80 of them pass below. The first failing check wins, in
  // this order: name, address, phone, email, registration, title, notes, A4 footer, 80 mm footer.
  // That is why an over-long name is reported ahead of an over-long address, and why " A ", which
  // is one character after trimming, is refused as a missing name before the address is checked.
  const Case refused[] = {
      {{{"business", {{"name", repeat("\xc3\xa9", 81)}}}}, "Business name can be at most 80 characters."},
      {{{"business", {{"name", repeat("n", 81)}, {"address", repeat("a", 161)}}}},
       "Business name can be at most 80 characters."},
      {{{"business", {{"name", " A "}, {"address", repeat("a", 161)}}}}, "Enter the business name for receipts."},
      {{{"business", {{"name", "Gym"}, {"address", repeat("a", 161)}}}}, "Address can be at most 160 characters."},
      {{{"business", {{"name", "Gym"}, {"phone", repeat("1", 41)}}}}, "Phone can be at most 40 characters."},
      {{{"business", {{"name", "Gym"}, {"email", repeat("e", 121)}}}}, "Email can be at most 120 characters."},
      {{{"business", {{"name", "Gym"}, {"registration", repeat("r", 61)}}}},
       "Registration number can be at most 60 characters."},
      {{{"business", {{"name", "Gym"}}}, {"a4", {{"title", repeat("t", 41)}}}},
       "Receipt title can be at most 40 characters."},
      {{{"business", {{"name", "Gym"}}}, {"a4", {{"notes", repeat("n", 401)}}}}, "Notes can be at most 400 characters."},
      {{{"business", {{"name", "Gym"}}}, {"a4", {{"footer", repeat("f", 141)}}}},
       "A4 footer can be at most 140 characters."},
      {{{"business", {{"name", "Gym"}}}, {"thermal", {{"footer", repeat("f", 101)}}}},
       "80 mm footer can be at most 100 characters."},
      {{{"business", {{"name", ""}}}}, "Enter the business name for receipts."},
      {{{"business", {{"name", "Gym \xe2\x80\xae" "nepO"}}}}, "Business name cannot hold control characters."},
      {{{"business", {{"name", "Gym"}, {"phone", std::string("077\0" "1", 5)}}}},
       "Phone cannot hold control characters."},
      {{{"business", {{"name", "Gym"}}}, {"thermal", {{"footer", "Thanks\x1b[2J"}}}},
       "80 mm footer cannot hold control characters."},
      {{{"business", {{"name", "Gym"}}}, {"a4", {{"notes", "Paid\x1b[8m in full"}}}},
       "Notes cannot hold control characters."},
  };
  // No refused save leaves anything stored.
  for (const auto& c : refused) EXPECT_EQ(t.err("save_receipt_design", {{"design", c.design}}), c.message);
  EXPECT_EQ(stored(), std::nullopt);

  const auto at_limit = t.ok("save_receipt_design",
                             {{"design", {{"business", {{"name", repeat("\xc3\xa9", 80)}}}, {"a4", {{"notes", repeat("n", 400)}}}}}});
  EXPECT_EQ(at_limit["business"]["name"], repeat("\xc3\xa9", 80));
  // The A4 notes are typed in several lines.
  const auto lines = t.ok("save_receipt_design",
                          {{"design", {{"business", {{"name", "Gym"}}}, {"a4", {{"notes", "Line one\n\tLine two"}}}}}});
  EXPECT_EQ(lines["a4"]["notes"], "Line one\n\tLine two");
}

TEST_F(ReceiptDesigns, LogoMustBeASmallPngJpegOrWebpDataUrl) {
  const std::string png = "data:image/png;base64,";
  const auto with_logo = [&](const json& logo) {
    json design = valid_design();
    design["logo"] = logo;
    return json{{"design", design}};
  };
  // The size limit is checked on the whole data URL string. 400000 characters are accepted and
  // 400001 refused; 400000 base64 characters decode to 300000 bytes. An empty string, a GIF, and a
  // URL with a leading space are all refused with the same message.
  for (const std::string& bad : {png + std::string(400'001 - png.size(), 'A'), std::string(""),
                                std::string("data:image/gif;base64,R0lG"), std::string(" data:image/png;base64,AA")}) {
    EXPECT_EQ(t.err("save_receipt_design", with_logo(bad)), "Choose a PNG, JPEG or WebP logo under 300 KB.");
  }
  EXPECT_EQ(t.ok("save_receipt_design", with_logo(png + std::string(400'000 - png.size(), 'A')))["logo"].get<std::string>().size(),
            400'000u);
  // A null logo is accepted and saved as null. A WebP data URL is stored exactly as given.
  EXPECT_TRUE(t.ok("save_receipt_design", with_logo(nullptr))["logo"].is_null());
  EXPECT_EQ(t.ok("save_receipt_design", with_logo("data:image/webp;base64,UklG"))["logo"], "data:image/webp;base64,UklG");
}

TEST(ReceiptDesignDriver, ARepeatedKeyInTheSentDesignIsRefusedAndNothingStored) {
  testing_support::TempDir dir;
  // Runs the headless driver as its own process. answers[0] is the setup and answers[1] the login;
  // the save with a repeated key comes third and is refused before anything is written.
  const auto result = testing_support::run_driver(
      dir.path().string(),
      {gym_fixtures::driver_setup(), gym_fixtures::driver_login(),
       R"({"cmd":"save_receipt_design","args":{"design":{"business":{"name":"Gym A","name":"Gym B"}}}})",
       gym_fixtures::driver_request("get_receipt_design"), gym_fixtures::driver_request("list_audit_log")});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto answers = gym_fixtures::driver_answers(result);
  ASSERT_EQ(answers.size(), 5u) << result.out;
  ASSERT_EQ(answers[1].dump(), R"({"ok":true})");
  EXPECT_EQ(answers[2].dump(),
            R"({"err":"invalid args `design` for command `save_receipt_design`: duplicate field `name`"})");
  ASSERT_TRUE(answers[3].contains("ok")) << answers[3].dump();
  // The following read still shows the profile's name, and no audit row names receipt_design, so
  // the refused save changed nothing.
  EXPECT_EQ(answers[3]["ok"]["business"]["name"], "Iron Temple");
  const auto audit = answers[4].value("ok", ordered_json::array());
  ASSERT_FALSE(audit.empty()) << answers[4].dump();
  for (const auto& row : audit) EXPECT_NE(row.value("entity", ""), "receipt_design") << row.dump();
}

TEST_F(ReceiptDesigns, ArgumentIsReadBeforeSessionAndRole) {
  t.sign_out();
  // Signed out, a malformed design is still refused for its arguments rather than for the missing
  // session, because arguments are read first. Only a well-formed design reaches the session
  // check, and after that the role check.
  EXPECT_EQ(t.err("save_receipt_design", {{"design", {{"accent", "red"}}}}),
            "invalid args `design` for command `save_receipt_design`: unknown variant `red`, expected one of `navy`, "
            "`teal`, `plum`, `ember`, `graphite`");
  EXPECT_EQ(t.err("save_receipt_design", {{"design", valid_design()}}), "Please sign in again.");
  EXPECT_EQ(t.err("get_receipt_design"), "Please sign in again.");
  t.sign_in_as("FRONT_DESK");
  EXPECT_EQ(t.err("save_receipt_design", {{"design", valid_design()}}), "You do not have permission to do this.");
  t.sign_in_as("TRAINER");
  // TRAINER may read the design even though FRONT_DESK may not save one.
  EXPECT_EQ(t.ok("get_receipt_design")["business"]["name"], "Iron Temple");
}
