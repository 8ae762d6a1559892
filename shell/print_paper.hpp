#pragma once
// Which paper a printout goes on, chosen by what the page prints: its @page
// rules say so. Kept free of GTK so the choice can be tested on its own.

#include <optional>
#include <string>
#include <vector>

namespace ombrelin::shell {

enum class PaperKind {
  A4,       // an A4 sheet without margins
  Roll,     // a receipt roll: fixed width, as long as the content
  Default,  // the printer's default sheet with 10 mm margins (cards, payslips)
};

struct PaperChoice {
  PaperKind kind = PaperKind::Default;
  double width_mm = 0;   // the sheet or roll width; 0 for the default sheet
  double height_mm = 0;  // 0 for the default sheet
  double margin_mm = 10;
};

constexpr double kDefaultMarginMm = 10;

// `page_rules`: the declarations of the page's @page rules in document order
// (the later wins, as in the cascade), e.g. "size: 80mm auto; margin: 0px;".
// `content_height_px`: the height of what is printed in CSS pixels, which
// gives a roll its length.
PaperChoice choose_paper(const std::vector<std::string>& page_rules, double content_height_px);

// The value of the last `size` declaration, lower-cased and with single
// spaces; nothing when no rule sets a size.
std::optional<std::string> page_size_value(const std::vector<std::string>& page_rules);

// Automation only: the PDF file every print goes to without a dialog, from
// OMBRELIN_AUTOMATION_PRINT_PATH; nothing when it is not set or empty.
std::optional<std::string> automation_print_path();

}  // namespace ombrelin::shell
