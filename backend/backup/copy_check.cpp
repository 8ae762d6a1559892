#include "backup/copy_check.hpp"

#include "backup/index_content_check.hpp"
#include "db/sql.hpp"

namespace ombrelin::backup {

std::optional<std::string> fault_in_copy(const std::filesystem::path& copy) {
  try {
    db::Connection conn(copy.string(), SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX);
    {
      // Its first line names the first fault; "ok" alone when there is none.
      db::Statement pages(conn, "PRAGMA quick_check");
      if (!pages.executeStep()) return "the check gave no answer";
      if (std::string line = pages.getColumn(0).getString(); line != "ok") return line;
    }
    // quick_check reads every page but not whether an index holds its
    // table's rows.
    if (!indexes_match_their_tables(conn)) return "an index does not match its table";
  } catch (const SQLite::Exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace ombrelin::backup
