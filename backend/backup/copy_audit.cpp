#include "backup/copy_audit.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <string>

#include <SQLiteCpp/Exception.h>

#include "core/error.hpp"

namespace ombrelin::backup {

void audit_finished_copy(std::string_view what, const std::function<void()>& write_row) {
  try {
    write_row();
  } catch (const SQLite::Exception& e) {
    if ((e.getErrorCode() & 0xff) != SQLITE_FULL) throw;
    std::fprintf(stderr, "%s: %s\n", std::string(what).c_str(), AppError::db(e.what()).display().c_str());
  }
}

}  // namespace ombrelin::backup
