/*
 * Tells a full disk or quota apart from other failures in the exception being handled, by
 * rethrowing it and testing each known type in turn; the Msg errors word that case for a restore
 * and for noting a temporary file.
 */
#include "backup/disk_full.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "db/sql.hpp"

namespace ombrelin::backup {
namespace {

bool is_full_code(const std::error_code& code) {
  // EDQUOT has no std::errc value, so it is matched by its number in both categories.
  return code == std::errc::no_space_on_device || (code.category() == std::generic_category() && code.value() == EDQUOT) ||
         (code.category() == std::system_category() && (code.value() == ENOSPC || code.value() == EDQUOT));
}

// An AppError keeps only the text of its cause.
bool names_full_disk(const std::string& cause) {
  return cause.find(sqlite3_errstr(SQLITE_FULL)) != std::string::npos ||
         cause.find(std::strerror(ENOSPC)) != std::string::npos ||
         cause.find(std::strerror(EDQUOT)) != std::string::npos;
}

}  // namespace

bool handling_disk_full() {
  try {
    throw;
  } catch (const NoteDiskFull&) {
    return true;
  } catch (const SQLite::Exception& e) {
    // The low byte of either code is the primary result, so SQLITE_FULL is found under any
    // extended code.
    return (e.getErrorCode() & 0xff) == SQLITE_FULL || (e.getExtendedErrorCode() & 0xff) == SQLITE_FULL;
  } catch (const std::system_error& e) {
    // std::filesystem::filesystem_error is one of these.
    return is_full_code(e.code());
  } catch (const AppError& e) {
    // Only the cause's text survives, so it is searched for the SQLite and system messages.
    return (e.kind() == AppError::Kind::Db || e.kind() == AppError::Kind::Io) && names_full_disk(e.cause());
  } catch (...) {
    return false;
  }
}

void rethrow_if_disk_full() {
  if (handling_disk_full()) throw;
}

AppError restore_disk_full(const std::filesystem::path& folder) {
  return AppError::msg("The disk that holds " + folder.string() +
                       " is full, so the backup could not be restored. Free some space on it and try again.");
}

NoteDiskFull::NoteDiskFull(const std::filesystem::path& data_dir)
    : AppError(AppError::msg("The disk that holds " + data_dir.string() +
                             " is full, so the copy could not be noted there. Free some space on it and try "
                             "again.")) {}

}  // namespace ombrelin::backup
