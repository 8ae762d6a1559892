// Restoring a backup: check the caller and a private copy of the file, stop
// the gateway, put the checked copy in the live file's place as the live
// file becomes the safety copy (or, where the files cannot be swapped, keep
// a safety copy and copy the checked copy in, putting the safety copy back
// if what follows fails), sign everybody out and start the gateway again.

#include "state/app_state.hpp"
#include <sqlite3.h>

#include "backup/backup_folder.hpp"
#include "backup/chosen_path.hpp"
#include "backup/commands.hpp"
#include "backup/database_copy.hpp"
#include "backup/database_replace.hpp"
#include "backup/disk_full.hpp"
#include "backup/live_file_swap.hpp"
#include "backup/restore_source.hpp"
#include "backup/target_guard.hpp"
#include "backup/temporary_copy.hpp"
#include "db/database.hpp"
#include "db/meta.hpp"
#include "state/guards.hpp"
#include "users/accounts.hpp"
#include "users/secrets.hpp"

namespace ombrelin::backup {
namespace {

namespace fs = std::filesystem;

void require_owner_password(AppState& state, const std::optional<std::string>& password);

enum class LiveGym { NotSetUp, SetUp, Damaged };

bool is_damage(const SQLite::Exception& e) {
  const int code = e.getErrorCode() & 0xff;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// Unlike is_setup_complete, a failed read is an error: it must never let a
// restore run without the owner's password. A database too damaged to tell
// is the one case a restore is for.
LiveGym live_gym(AppState& state) {
  // Kept as start-up found it: the damage may lie where the setup is not.
  if (state.db->problem()) return LiveGym::Damaged;
  auto conn = state.db->lock();
  try {
    const auto value = read_app_meta(*conn, "setup_complete");
    return value && *value == "1" ? LiveGym::SetUp : LiveGym::NotSetUp;
  } catch (const SQLite::Exception& e) {
    if (is_damage(e)) return LiveGym::Damaged;
    throw;
  }
}

// Who may restore: the owner with their password on a set-up gym; anybody
// where no gym is set up. Over a damaged database, whoever is signed in
// must still be the owner with their password; with nobody signed in (the
// damage may keep everybody out) the restore is open as on a new PC.
void require_restorer(AppState& state, const std::optional<std::string>& password) {
  switch (live_gym(state)) {
    case LiveGym::NotSetUp: return;
    case LiveGym::SetUp: return require_owner_password(state, password);
    case LiveGym::Damaged:
      if (state.session.get()) require_owner_password(state, password);
      return;
  }
}

// Whatever ran out of room is reported as that.
[[noreturn]] void rethrow_naming_full_disk(const fs::path& folder) {
  if (handling_disk_full()) throw restore_disk_full(folder);
  throw;
}

void require_owner_password(AppState& state, const std::optional<std::string>& password) {
  const SessionUser owner = require_role(state, {kOwner});
  std::string stored;
  {
    auto conn = state.db->lock();
    auto row = db::query_row(*conn, "SELECT password_hash FROM users WHERE id = ?1", owner.id);
    stored = db::text(row, 0);
  }
  // One past the limit is never hashed: it matches no password.
  const std::string typed = password.value_or("");
  if (users::is_over_secret_limit(typed) || !users::verify_secret(typed, stored)) {
    throw AppError::msg("Incorrect owner password.");
  }
}

// A fresh name: two restores within one second must not overwrite each
// other's safety copy.
fs::path safety_copy_path(const fs::path& folder) { return unused_stamped_path(folder, "before-restore-", ".db"); }

// The cause of a failure once the data was replaced, a full disk named so.
AppError failure_after_replacing(const fs::path& data_dir) {
  return handling_disk_full() ? restore_disk_full(data_dir) : current_exception_as_app_error();
}

AppError put_back_done(const AppError& cause) {
  return AppError::msg("The restore could not be finished, so the data from before it was put back. " +
                       cause.display());
}

AppError put_back_failed(const fs::path& safety, const AppError& cause) {
  return AppError::msg("The restore could not be finished, and the data from before it could not be put back. "
                       "A copy of it is in " + safety.string() + ". " + cause.display());
}

// The safety copy over the live data again, after a failure that came once
// the backup was copied in. Answers the error to report.
AppError put_back_copy(db::Connection& live, const fs::path& safety, const AppError& cause) {
  try {
    db::Connection former(safety.string(), SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX);
    replace_database_contents(live, former);
    db::apply_connection_setup(live);
  } catch (const std::exception&) {
    return put_back_failed(safety, cause);
  }
  return put_back_done(cause);
}

// The two names exchanged, on disk.
void flush_folders_of(const fs::path& live_file, const fs::path& safety) {
  flush_folder(live_file.parent_path());
  flush_folder(safety.parent_path());
}

// The former file under the live name again, after the writer could not
// open the restored one; the lockdown then gives the former its set-up
// back. Answers the error to report.
AppError put_back_file(RestoreSource& source, const fs::path& safety, const fs::path& live_file,
                       LiveFileLockdown& lockdown, const AppError& cause) {
  bool exchanged = false;
  try {
    exchanged = exchange_files(safety, live_file);
  } catch (const std::exception&) {
  }
  if (!exchanged) {
    // The safety name, which the checked copy took, holds the former data
    // now: the owner is sent there, so it must outlast the checked copy.
    source.keep_file();
    lockdown.strand();
    return put_back_failed(safety, cause);
  }
  try {
    flush_folders_of(live_file, safety);
  } catch (const std::exception&) {
    // The names are back; only their order on disk after a power cut is open.
  }
  return put_back_done(cause);
}

// The checked copy put under the live name, the live file taking the safety
// copy's name in the same step: no copy of either is made. False, with the
// live data, its connection and the checked copy as they were, where this
// cannot be done here (another file system, another program holding the
// live file).
bool swap_in(db::DbHandle& db, db::DbHandle::Locked& live, const fs::path& data_dir, RestoreSource& source,
             const fs::path& safety, const std::string& path_text) {
  if (!on_one_file_system(data_dir, safety.parent_path())) return false;
  // A file start-up kept as it found it (damaged, or empty) is kept byte for
  // byte; making it stand alone for the swap would write to it.
  if (db.problem()) return false;
  // Nothing of the program opens the file by its name until the writer is
  // on the new one.
  auto aside_paused = db.pause_checkpoints_aside();
  std::optional<LiveFileLockdown> lockdown = LiveFileLockdown::take(*live);
  if (!lockdown) return false;
  const fs::path live_file = live_database_path(*live);
  source.note_restore(path_text);
  const fs::path checked = source.file();
  try {
    source.move_file_to(safety);
  } catch (const fs::filesystem_error&) {
    return false;
  } catch (const NoteDiskFull&) {
    return false;
  }
  if (!exchange_files(safety, live_file)) {
    source.move_file_to(checked);
    return false;
  }
  // The live name holds the backup's data from here on, the safety name the
  // former data.
  source.close();
  try {
    flush_folders_of(live_file, safety);
    db.reopen_writer(live);
  } catch (...) {
    throw put_back_file(source, safety, live_file, *lockdown, failure_after_replacing(data_dir));
  }
  // The former writer closed with its file.
  lockdown->handed_over();
  source.keep_file();
  return true;
}

// The backup's data copied into the live file, once the byte-for-byte
// safety copy `safety` is made: where the files cannot be swapped.
void copy_in(db::Connection& live, const fs::path& data_dir, RestoreSource& source, const fs::path& safety,
             const std::string& path_text) {
  // A failed copy-in leaves the former data in place.
  source.copy_into(live);
  try {
    db::apply_connection_setup(live);
    db::run_migrations(live);
    if (!source.restore_noted()) write_audit(live, std::nullopt, "RESTORE", "database", std::nullopt, path_text);
  } catch (...) {
    throw put_back_copy(live, safety, failure_after_replacing(data_dir));
  }
}

// The backups folder's disk named when it is another than the data
// folder's and ran out of room; the notes of temporary files always lie on
// the data folder's.
[[noreturn]] void rethrow_naming_backups_disk(const fs::path& data_dir, const fs::path& folder) {
  try {
    throw;
  } catch (const NoteDiskFull&) {
    throw;
  } catch (...) {
    if (handling_disk_full() && fs::exists(folder) && !on_one_file_system(data_dir, folder)) {
      throw restore_disk_full(folder);
    }
    throw;
  }
}

void replace_live_data(db::DbHandle& db, db::DbHandle::Locked& live, const fs::path& data_dir,
                       RestoreSource& source, const std::string& path_text) {
  const fs::path folder = backups_folder(data_dir);
  try {
    make_private_folder(folder);
  } catch (...) {
    rethrow_naming_backups_disk(data_dir, folder);
  }
  const fs::path safety = safety_copy_path(folder);
  source.require_unchanged();
  if (swap_in(db, live, data_dir, source, safety, path_text)) return;
  // Byte for byte: a damaged database is copied as it is, and the live
  // files are not written (the chosen backup may be the live file itself,
  // which must stay as it was checked until the copy-in).
  try {
    file_copy_of_database_to(*live, safety, data_dir);
  } catch (...) {
    rethrow_naming_backups_disk(data_dir, folder);
  }
  copy_in(*live, data_dir, source, safety, path_text);
}

}  // namespace

Result restore_backup_command(CommandContext& ctx) {
  AppState& state = ctx.state();
  std::unique_lock restoring(state.restore_lock);
  const std::string path = require_plain_path(ctx.args.text("path"));

  require_restorer(state, ctx.args.opt_text("ownerPassword"));
  std::optional<RestoreSource> source;
  try {
    source.emplace(RestoreSource::open(path, state.data_dir));
  } catch (...) {
    rethrow_naming_full_disk(state.data_dir);
  }

  // From here on the user is signed out and the gateway restarted, whether
  // the restore succeeds or not.
  ctx.host.stop_gateway();
  std::exception_ptr failure;
  {
    // Held from the safety copy through the copy-in and its follow-up: a
    // terminal's upload waits here and lands in the restored data, never in
    // data about to be replaced. Readers are closed first (and reopened on
    // the restored file once this block ends), so none reads the old data
    // halfway through the copy-in, and none holds the file being swapped.
    auto readers_paused = state.db->suspend_readers();
    auto conn = state.db->lock();
    try {
      try {
        replace_live_data(*state.db, conn, state.data_dir, *source, path);
        // The file start-up kept as it was is now the backup's, migrated.
        state.db->clear_problem();
      } catch (...) {
        rethrow_naming_full_disk(state.data_dir);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    // An upload whose earlier steps went into the data from before answers
    // the failure reply at its next step, so its terminal sends the whole
    // batch again into this data. Noted on failure too: the data may have
    // been put back from the safety copy.
    state.db->note_replaced();
  }
  set_session(state, std::nullopt);
  ctx.host.restart_gateway();
  if (failure) std::rethrow_exception(failure);
  return nullptr;
}

}  // namespace ombrelin::backup
