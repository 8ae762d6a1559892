/*
 * Chooses paper from a page's @page declarations. page_size_value finds the last non-empty size
 * value, lower-cased and with single spaces. choose_paper maps "a4" or "a4 portrait" to an A4
 * sheet without margins and "<width>mm auto" to a roll as long as the content plus slack. Anything
 * else, or no size at all, keeps the default sheet. The automation output path is read from the
 * environment.
 */
#include "print_paper.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace ombrelin::shell {
namespace {

constexpr double kA4WidthMm = 210;
constexpr double kA4HeightMm = 297;
// CSS defines 96 pixels per inch, and an inch is 25.4 mm.
constexpr double kMmPerCssPixel = 25.4 / 96;
// A roll is never cut shorter than this, even for an empty page.
constexpr double kShortestRollMm = 40;
// Rounding of the layout must never push the last line onto a second page.
constexpr double kRollSlackMm = 2;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> result;
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

// "80mm" -> 80; nothing for another unit or no number.
std::optional<double> millimetres(const std::string& word) {
  // At least one character must come before "mm", so "mm" alone is rejected.
  if (word.size() <= 2 || word.compare(word.size() - 2, 2, "mm") != 0) return std::nullopt;
  const std::string number = word.substr(0, word.size() - 2);
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  // The whole text must be the number: "80.5mm" gives 80.5, while "80px", "0mm", "-5mm" and
  // "12xmm" give nothing.
  if (end != number.c_str() + number.size() || !(value > 0) || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> page_size_value(const std::vector<std::string>& page_rules) {
  std::optional<std::string> found;
  for (const std::string& rule : page_rules) {
    std::istringstream declarations(rule);
    // A later size overwrites an earlier one, within a rule and across rules. The name must be
    // exactly the word size, so "font-size" is skipped, and an empty value keeps what was found
    // before.
    for (std::string declaration; std::getline(declarations, declaration, ';');) {
      const auto colon = declaration.find(':');
      if (colon == std::string::npos) continue;
      const auto name = words(lower(declaration.substr(0, colon)));
      if (name.size() != 1 || name.front() != "size") continue;
      const auto value = words(lower(declaration.substr(colon + 1)));
      std::string joined;
      for (const std::string& word : value) joined += (joined.empty() ? "" : " ") + word;
      if (!joined.empty()) found = joined;
    }
  }
  return found;
}

PaperChoice choose_paper(const std::vector<std::string>& page_rules, double content_height_px) {
  const auto size = page_size_value(page_rules);
  if (!size) return {};
  const auto parts = words(*size);
  // "a4 landscape" and other A4 forms fall through to the default sheet.
  if (parts.front() == "a4" && (parts.size() == 1 || parts[1] == "portrait")) {
    return {PaperKind::A4, kA4WidthMm, kA4HeightMm, 0};
  }
  // "80mm auto": a roll has no length of its own; it is cut after the content.
  if (parts.size() == 2 && parts[1] == "auto") {
    if (const auto width = millimetres(parts[0])) {
      // With a height of 567 px: 567 × 25.4 / 96 ≈ 150.02 mm, plus 2 is 152.02, rounded up to a
      // 153 mm roll. With no height, ceil(0 + 2) = 2 gives way to the 40 mm floor.
      const double content_mm = std::isfinite(content_height_px) && content_height_px > 0
                                    ? content_height_px * kMmPerCssPixel
                                    : 0;
      return {PaperKind::Roll, *width, std::max(kShortestRollMm, std::ceil(content_mm + kRollSlackMm)), 0};
    }
  }
  return {};
}

std::optional<std::string> automation_print_path() {
  const char* path = std::getenv("OMBRELIN_AUTOMATION_PRINT_PATH");
  // An empty value counts as unset.
  if (!path || !*path) return std::nullopt;
  return std::string(path);
}

}  // namespace ombrelin::shell
