#pragma once
// Reading the lines of an attendance-log upload: "<user>\t<time>[\t...]".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::gateway {

struct AttlogRecord {
  std::string device_user_id;  // 1 to 24 ASCII letters or digits
  std::string scanned_at;      // "YYYY-MM-DDTHH:MM:SS"
  std::string raw_line;        // the line, trimmed
};

// One line (already split off); none when it does not read.
std::optional<AttlogRecord> parse_attlog_line(std::string_view line);

// Every line that reads, in order; the others are left out.
std::vector<AttlogRecord> parse_attlog_records(std::string_view body);

}  // namespace ombrelin::gateway
