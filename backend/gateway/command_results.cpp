/*
 * Splits a posted body into lines and each line into '&'-separated key=value pairs, yielding one
 * CommandResult per line that carries a readable ID. parse_command_results trims each line, skips
 * blank ones and hands the rest to parse_result_line, which keeps the last value seen for ID,
 * Return and CMD and ignores any other key.
 */
#include "gateway/command_results.hpp"

#include <optional>

#include "core/text.hpp"
#include "db/meta.hpp"

namespace ombrelin::gateway {

namespace {

// One line's pairs; none without a readable "ID" (a later unreadable "ID"
// undoes an earlier one).
std::optional<CommandResult> parse_result_line(std::string_view line) {
  std::optional<int64_t> id;
  CommandResult result;
  // Example: "ID=12&Return=0&CMD=X" gives id 12, return code "0", command "X".
  for (;;) {
    const auto amp = line.find('&');
    const std::string_view pair = line.substr(0, amp);
    const auto eq = pair.find('=');
    const std::string key = trim_text(pair.substr(0, eq));
    // A pair without '=' gives an empty value, so a bare "Return" clears an earlier return code.
    std::string value = eq == std::string_view::npos ? std::string() : trim_text(pair.substr(eq + 1));
    if (key == "ID") {
      id = parse_i64(value);
    } else if (key == "Return") {
      result.return_code = std::move(value);
    } else if (key == "CMD") {
      result.command = std::move(value);
    }
    if (amp == std::string_view::npos) break;
    line = line.substr(amp + 1);
  }
  if (!id) return std::nullopt;
  result.id = *id;
  return result;
}

}  // namespace

std::vector<CommandResult> parse_command_results(std::string_view body) {
  std::vector<CommandResult> results;
  for (;;) {
    const auto newline = body.find('\n');
    const std::string line = trim_text(body.substr(0, newline));
    if (!line.empty()) {
      // Kept results stay in body order; lines without a readable ID are dropped.
      if (auto result = parse_result_line(line)) results.push_back(std::move(*result));
    }
    if (newline == std::string_view::npos) return results;
    body = body.substr(newline + 1);
  }
}

}  // namespace ombrelin::gateway
