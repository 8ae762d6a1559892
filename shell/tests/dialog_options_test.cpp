/*
 * Checks how dialog requests from the page are read: open, save and question options with their
 * defaults, refusals that name the bad key, how filter extensions become file patterns, and the
 * answer taken from the environment during automation.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "dialog_options.hpp"

using namespace ombrelin::shell;
using nlohmann::json;

namespace {

// Returns the display text of the AppError the reader throws, or an empty string when it accepts
// the arguments, so an accepted case shows up as a mismatch with the expected message.
template <class Read>
std::string refusal(Read read, const json& args) {
  try {
    read(args);
  } catch (const ombrelin::AppError& error) {
    return error.display();
  }
  return "";
}

}  // namespace

TEST(DialogOptions, OpenReadsEveryKeyAndDefaultsTheRest) {
  const auto full = read_open_options(json::parse(
      R"({"title":"Pick","multiple":true,"directory":false,"defaultPath":"/tmp",
          "filters":[{"name":"Ombrelin backup","extensions":["db"]}]})"));
  EXPECT_EQ(full.title, "Pick");
  EXPECT_TRUE(full.multiple);
  EXPECT_EQ(full.default_path, "/tmp");
  ASSERT_EQ(full.filters.size(), 1u);
  EXPECT_EQ(full.filters[0].name, "Ombrelin backup");
  // An extension such as db becomes the pattern *.db.
  EXPECT_EQ(filter_patterns(full.filters[0]), std::vector<std::string>{"*.db"});

  // An empty object, null in place of an object, and a key set to null all leave every option at
  // its default.
  for (const json& bare : {json::object(), json(nullptr), json::parse(R"({"multiple":null})")}) {
    const auto plain = read_open_options(bare);
    EXPECT_FALSE(plain.multiple);
    EXPECT_FALSE(plain.directory);
    EXPECT_TRUE(plain.filters.empty());
  }
}

TEST(DialogOptions, WrongTypesAreRefusedByName) {
  using Reader = void (*)(const json&);
  struct Case {
    Reader read;
    const char* args;
    const char* text;
  };
  // Lambdas with no captures convert to plain function pointers, so one table can hold readers of
  // three result types; their results are dropped.
  const Reader open = [](const json& a) { read_open_options(a); };
  const Reader save = [](const json& a) { read_save_options(a); };
  const Reader ask = [](const json& a) { read_question_options(a); };
  // Each message names the key as the page spells it, defaultPath included, and a filters object
  // in place of a list fails like a bad extension.
  const Case cases[] = {
      {open, R"({"multiple":"yes"})", "The dialog's multiple must be true or false."},
      {open, R"({"title":3})", "The dialog's title must be a text."},
      {open, R"({"filters":{"name":"x"}})", "The dialog's filters must each have a name and extensions."},
      {save, R"({"filters":[{"name":"x","extensions":[1]}]})",
       "The dialog's filters must each have a name and extensions."},
      {save, R"({"defaultPath":false})", "The dialog's defaultPath must be a text."},
      {ask, R"({})", "The question has no message."},
      {ask, R"({"message":"Go?","kind":"shout"})", "The dialog's kind must be info, warning or error."},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.read, json::parse(c.args)), c.text) << c.args;
}

TEST(DialogOptions, QuestionKeepsItsButtonTexts) {
  const auto asked = read_question_options(
      json::parse(R"({"message":"Delete?","title":"Members","kind":"warning","okLabel":"Delete","cancelLabel":"Keep"})"));
  EXPECT_EQ(asked.message, "Delete?");
  EXPECT_EQ(asked.kind, QuestionKind::Warning);
  EXPECT_EQ(asked.ok_label, "Delete");
  EXPECT_EQ(asked.cancel_label, "Keep");
  // With only a message, the buttons read Yes and No and the kind is Info.
  const auto plain = read_question_options(json::parse(R"({"message":"Go?"})"));
  EXPECT_EQ(plain.ok_label, "Yes");
  EXPECT_EQ(plain.cancel_label, "No");
  EXPECT_EQ(plain.kind, QuestionKind::Info);
}

TEST(DialogOptions, FilterPatternsSkipEmptyAndKeepTheWildcard) {
  // The * is kept as given, an empty extension is skipped and csv becomes *.csv.
  EXPECT_EQ(filter_patterns({"Any", {"*", "", "csv"}}), (std::vector<std::string>{"*", "*.csv"}));
}

TEST(DialogOptions, AutomationAnswerComesFromTheEnvironment) {
  unsetenv("OMBRELIN_AUTOMATION_DIALOG_PATH");
  EXPECT_EQ(automation_dialog_answer(), std::nullopt);
  // A variable that is set but empty gives an empty answer rather than none.
  setenv("OMBRELIN_AUTOMATION_DIALOG_PATH", "", 1);
  EXPECT_EQ(automation_dialog_answer(), std::optional<std::string>(""));
  setenv("OMBRELIN_AUTOMATION_DIALOG_PATH", "/tmp/backup.db", 1);
  EXPECT_EQ(automation_dialog_answer(), std::optional<std::string>("/tmp/backup.db"));
  unsetenv("OMBRELIN_AUTOMATION_DIALOG_PATH");
}
