#include "backup/auto_backup.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <optional>

#include "backup/backup_folder.hpp"
#include "backup/database_copy.hpp"
#include "db/helpers.hpp"
#include "db/meta.hpp"

namespace ombrelin {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

constexpr std::chrono::seconds kMinimumGap{72'000};
constexpr std::size_t kKeptCopies = 14;

bool is_valid_utf8(const std::string& text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// An RFC 3339 date-time with any offset ("2024-05-01T08:30:00Z",
// "2024-05-01t14:00:00.5+05:30"); none when the text is anything else.
std::optional<Clock::time_point> parse_rfc3339(std::string_view t) {
  auto number = [&](std::size_t from, std::size_t count) -> std::optional<int> {
    if (from + count > t.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      value = value * 10 + (t[i] - '0');
    }
    return value;
  };
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't') || t[13] != ':' ||
      t[16] != ':') {
    return std::nullopt;
  }
  auto y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2), mi = number(14, 2),
       s = number(17, 2);
  if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{*y}, std::chrono::month{static_cast<unsigned>(*mo)},
                                         std::chrono::day{static_cast<unsigned>(*d)}};
  if (!date.ok()) return std::nullopt;
  std::size_t i = 19;
  if (i < t.size() && t[i] == '.') {
    const std::size_t digits_from = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == digits_from) return std::nullopt;
  }
  std::chrono::seconds offset{0};
  if (i < t.size() && (t[i] == 'Z' || t[i] == 'z')) {
    ++i;
  } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    auto oh = number(i + 1, 2), om = number(i + 4, 2);
    if (!oh || !om || i + 3 >= t.size() || t[i + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    offset = std::chrono::hours{*oh} + std::chrono::minutes{*om};
    if (t[i] == '-') offset = -offset;
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  // Fractions are dropped: elapsed time is counted in whole seconds anyway.
  const auto local = std::chrono::sys_days{date} + std::chrono::hours{*h} + std::chrono::minutes{*mi} +
                     std::chrono::seconds{*s};
  return Clock::time_point{local - offset};
}

// Whether the last automatic copy is recent enough to skip this start.
bool copied_recently(const std::optional<std::string>& stored, Clock::time_point now) {
  if (!stored) return false;
  const auto last = parse_rfc3339(*stored);
  if (!last) return false;
  // A stored time in the future counts as recent until 20 hours after it.
  return std::chrono::duration_cast<std::chrono::seconds>(now - *last) < kMinimumGap;
}

}  // namespace

std::vector<fs::path> prune_auto_backups(const std::vector<fs::path>& listing) {
  std::vector<fs::path> copies;
  for (const auto& path : listing) {
    const std::string name = path.filename().string();
    if (is_valid_utf8(name) && name.starts_with("auto-") && name.ends_with(".db")) copies.push_back(path);
  }
  std::sort(copies.begin(), copies.end());
  return copies;
}

void run_auto_backup(db::DbHandle& db, const fs::path& data_dir) { run_auto_backup(db, data_dir, Clock::now()); }

void run_auto_backup(db::DbHandle& db, const fs::path& data_dir, Clock::time_point now) {
  const fs::path folder = backup::backups_folder(data_dir);
  {
    auto conn = db.lock();
    if (!is_setup_complete(*conn)) return;
    if (copied_recently(read_app_meta(*conn, "last_auto_backup"), now)) return;
    backup::make_private_folder(folder);
    backup::backup_database_to(*conn, folder / ("auto-" + backup::local_stamp(now) + ".db"));
    set_app_meta(*conn, "last_auto_backup", utc_timestamp(now));
  }

  std::vector<fs::path> listing;
  for (const auto& entry : fs::directory_iterator(folder)) listing.push_back(entry.path());
  const auto copies = prune_auto_backups(listing);
  for (std::size_t i = 0; i + kKeptCopies < copies.size(); ++i) {
    std::error_code ignored;  // a copy that cannot be deleted now goes at a later start
    fs::remove(copies[i], ignored);
  }
}

}  // namespace ombrelin
