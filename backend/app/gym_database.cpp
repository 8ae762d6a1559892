#include "app/gym_database.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "backup/backup_folder.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "db/database.hpp"

namespace ombrelin {
namespace {

namespace fs = std::filesystem;

// Where the program reads who may sign in, whether the gym is set up and
// which gym it is. Small even at a large gym, so checking them costs little.
constexpr std::array<std::string_view, 4> kStateTables = {"app_meta", "users", "tenant", "branch"};

// What the owner is told of the newest copy, as the end of a sentence.
std::string newest_copy_text(const fs::path& data_dir, const std::optional<fs::path>& copy) {
  if (!copy) return "There is no copy of it in " + backup::backups_folder(data_dir).string() + ".";
  return "The newest copy on this PC is " + copy->string() + ", saved " + backup::saved_at(*copy) + ".";
}

std::string damaged_text(const fs::path& data_dir, const fs::path& file) {
  return "The gym database is damaged: " + file.string() + ". " + newest_copy_text(data_dir, newest_copy(data_dir));
}

bool is_damage(const SQLite::Exception& e) {
  const int code = e.getErrorCode() & 0xff;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

uintmax_t size_or_zero(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

bool is_empty_file(const fs::path& file) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(file, ec);
  return !ec && fs::is_regular_file(status) && fs::file_size(file, ec) == 0 && !ec;
}

// A file cut to nothing whose log still holds data: SQLite deletes the log
// of a database without pages as it opens it, so the gym would open empty
// with what the log held gone. The log is moved to a name SQLite never opens
// first, and the file is reported damaged like any other.
std::optional<std::string> log_of_empty_file_kept(const fs::path& data_dir, const fs::path& file) {
  const fs::path log = file.string() + "-wal";
  if (!is_empty_file(file) || size_or_zero(log) == 0) return std::nullopt;
  const fs::path kept = backup::unused_stamped_path(log.parent_path(), log.filename().string() + ".kept-", "");
  std::error_code ec;
  fs::rename(log, kept, ec);
  if (ec) {
    throw AppError::msg("The gym database " + file.string() + " is empty but its log " + log.string() +
                        " holds data, and the log could not be set aside: " + ec.message() + ".");
  }
  return "The gym database is damaged: " + file.string() + ". It is empty, but its log held data, which is kept as " +
         kept.string() + ". " + newest_copy_text(data_dir, newest_copy(data_dir));
}

// A file cut to nothing (a disk fault, a copy gone wrong) would otherwise
// open as a brand-new gym and ask for the setup again.
std::optional<std::string> empty_beside_copies(const fs::path& data_dir, const fs::path& file) {
  if (!is_empty_file(file)) return std::nullopt;
  const auto copy = newest_copy(data_dir);
  if (!copy) return std::nullopt;
  return "The gym database is empty: " + file.string() + ", but copies of it exist. " + newest_copy_text(data_dir, copy);
}

// A full check of each state table against its indexes (a quick check
// passes rows whose bytes were overwritten); an unreadable schema or page
// fails the query itself.
bool state_tables_sound(db::Connection& conn) {
  for (const std::string_view table : kStateTables) {
    if (db::scalar_integer(conn, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?1",
                           std::string(table)) == 0) {
      continue;
    }
    // Table names come from the fixed list above.
    db::Statement check(conn, "PRAGMA integrity_check(" + std::string(table) + ")");
    while (check.executeStep()) {
      if (check.getColumn(0).getString() != "ok") return false;
    }
  }
  return true;
}

bool copy_state_sound(const fs::path& copy) {
  try {
    db::Connection conn(copy.string(), SQLite::OPEN_READONLY);
    return state_tables_sound(conn);
  } catch (const SQLite::Exception&) {
    return false;
  }
}

}  // namespace

std::optional<fs::path> newest_copy(const fs::path& data_dir) {
  const auto copies = backup::copies_newest_first(data_dir);
  if (copies.empty()) return std::nullopt;
  // The safety copy of a restore over damage is the damaged file itself: the
  // owner is pointed past it, and past any other damaged copy, to the newest
  // one a restore would take.
  for (const fs::path& copy : copies) {
    if (copy_state_sound(copy)) return copy;
  }
  return copies.front();
}

GymDatabase open_gym_database(const fs::path& data_dir) {
  const fs::path file = data_dir / db::kDatabaseFileName;
  if (auto kept = log_of_empty_file_kept(data_dir, file)) return {db::open_database_as_it_is(file), std::move(kept)};
  if (auto empty = empty_beside_copies(data_dir, file)) return {db::open_database_as_it_is(file), std::move(empty)};
  try {
    auto conn = db::open_database(file);
    // Before the migrations write to it.
    if (state_tables_sound(*conn)) {
      db::run_migrations(*conn);
      return {std::move(conn), std::nullopt};
    }
  } catch (const SQLite::Exception& e) {
    if (!is_damage(e)) throw;
  }
  // A connection of its own, which the checks above left no state in; a
  // restore copies the file from it byte for byte.
  return {db::open_database_as_it_is(file), damaged_text(data_dir, file)};
}

}  // namespace ombrelin
