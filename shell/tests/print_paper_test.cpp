/*
 * Tests that choose_paper reads an ordered list of page-rule texts and a content height in CSS
 * pixels, and returns the paper kind, width, margin and height. Sizes it does not support fall
 * back to Default, with width 0 and a 10 mm margin. The tests also cover how page_size_value
 * normalises a size declaration and how automation_print_path reads its environment variable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "print_paper.hpp"

using namespace ombrelin::shell;

namespace {

// One expected outcome: `rules` are given in order, so a later rule overrides an earlier one.
struct PaperCase {
  const char* what;
  std::vector<std::string> rules;
  PaperKind kind;
  double width_mm;
  double margin_mm;
};

}  // namespace

TEST(PrintPaper, ThePageRuleChoosesThePaper) {
  const std::vector<PaperCase> cases = {
      {"no rule at all", {}, PaperKind::Default, 0, 10},
      {"only the general margin", {"margin: 10mm;"}, PaperKind::Default, 0, 10},
      {"an A4 receipt after the general rule", {"margin: 10mm;", "size: A4; margin: 0px;"}, PaperKind::A4, 210, 0},
      {"A4 portrait, upper case", {"SIZE: a4 PORTRAIT;"}, PaperKind::A4, 210, 0},
      {"a roll receipt", {"margin: 10mm;", "size: 80mm auto; margin: 0px;"}, PaperKind::Roll, 80, 0},
      {"the later rule wins", {"size: A4; margin: 0px;", "size: 80mm auto;"}, PaperKind::Roll, 80, 0},
      {"a card size the layer has no paper for", {"size: 85.6mm 54mm;"}, PaperKind::Default, 0, 10},
      {"A4 landscape", {"size: A4 landscape;"}, PaperKind::Default, 0, 10},
      {"a roll in another unit", {"size: 3in auto;"}, PaperKind::Default, 0, 10},
      {"a roll without a number", {"size: mm auto;"}, PaperKind::Default, 0, 10},
      {"a size-like property that is not size", {"page-size: A4;", "font-size: 80mm auto;"}, PaperKind::Default, 0, 10},
  };
  for (const PaperCase& c : cases) {
    SCOPED_TRACE(c.what);
    // 400 px is the content height; it only matters for a roll's height, which this table does not
    // check.
    const PaperChoice paper = choose_paper(c.rules, 400);
    EXPECT_EQ(paper.kind, c.kind);
    EXPECT_DOUBLE_EQ(paper.width_mm, c.width_mm);
    EXPECT_DOUBLE_EQ(paper.margin_mm, c.margin_mm);
  }
}

TEST(PrintPaper, AnA4SheetIsFullHeight) {
  // 5000 px of content does not stretch an A4 sheet past 297 mm.
  EXPECT_DOUBLE_EQ(choose_paper({"size: A4; margin: 0;"}, 5000).height_mm, 297);
}

TEST(PrintPaper, ARollIsLongEnoughForItsContentButNoShorterThanACut) {
  // 96 CSS pixels are one inch: 960 px are 254 mm, plus the slack for rounding.
  const PaperChoice tall = choose_paper({"size: 80mm auto; margin: 0;"}, 960);
  // 960 / 96 = 10 in = 254 mm; the upper bound allows up to 4 mm of rounding slack.
  EXPECT_GE(tall.height_mm, 254);
  EXPECT_LE(tall.height_mm, 258);
  // Zero, negative and NaN heights all give the 40 mm minimum roll length.
  for (const double nothing : {0.0, -5.0, std::nan("")}) {
    EXPECT_DOUBLE_EQ(choose_paper({"size: 80mm auto;"}, nothing).height_mm, 40);
  }
}

TEST(PrintPaper, SizeValueIsNormalised) {
  EXPECT_EQ(page_size_value({"margin: 0; size:   80MM    Auto ; "}), std::optional<std::string>("80mm auto"));
  EXPECT_EQ(page_size_value({"margin: 0;"}), std::nullopt);
  // An empty size declaration leaves the earlier one standing.
  EXPECT_EQ(page_size_value({"size: A4;", "size: ;"}), std::optional<std::string>("a4"));
}

TEST(PrintPaper, AutomationPathComesFromTheEnvironment) {
  unsetenv("OMBRELIN_AUTOMATION_PRINT_PATH");
  EXPECT_EQ(automation_print_path(), std::nullopt);
  // An empty value counts the same as an unset one.
  setenv("OMBRELIN_AUTOMATION_PRINT_PATH", "", 1);
  EXPECT_EQ(automation_print_path(), std::nullopt);
  setenv("OMBRELIN_AUTOMATION_PRINT_PATH", "/tmp/out.pdf", 1);
  EXPECT_EQ(automation_print_path(), std::optional<std::string>("/tmp/out.pdf"));
  // Unset at the end so the value does not reach later tests in this process.
  unsetenv("OMBRELIN_AUTOMATION_PRINT_PATH");
}
