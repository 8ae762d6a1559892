// The backup screen's two commands: a copy to a chosen file, and the list of
// what lies in the program's own backups folder.

#include <algorithm>
#include <vector>

#include "state/app_state.hpp"
#include "backup/backup_folder.hpp"
#include "backup/chosen_path.hpp"
#include "backup/commands.hpp"
#include "backup/copy_audit.hpp"
#include "backup/database_copy.hpp"
#include "backup/target_guard.hpp"
#include "backup/temporary_copy.hpp"
#include "core/clock.hpp"
#include "db/meta.hpp"

namespace ombrelin::backup {
namespace {

namespace fs = std::filesystem;

}  // namespace

Result create_backup_command(CommandContext& ctx) {
  const std::string path = require_plain_path(ctx.args.text("path"));
  {
    // Copied from one snapshot of a read connection: consistent without
    // holding the writer's lock for the length of the copy. For another
    // drive the snapshot is copied into the data folder first and let go,
    // so a slow drive never holds it (nor the log behind it); straight from
    // it when the data folder's disk has no room for that copy.
    std::unique_ptr<TemporaryCopy> staged;
    {
      auto snapshot = ctx.state().db->read();
      refuse_live_database_target(*snapshot, path);
      refuse_data_folder_target(ctx.state().data_dir, path);
      if (!on_the_data_disk(path, ctx.state().data_dir)) {
        staged = snapshot_into_data_folder(*snapshot, ctx.state().data_dir);
      }
      if (!staged) backup_database_to(*snapshot, path, ctx.state().data_dir);
    }
    if (staged) backup_copy_to(staged->path(), path, ctx.state().data_dir);
  }
  // On a read thread: its audit row never waits for a writer held by a
  // terminal's upload, and follows once the writer lets go.
  ctx.host.write_without_waiting("Could not record the backup in the audit log",
                                 [actor = ctx.actor().id, path](db::Connection& conn) {
                                   audit_finished_copy("Could not record the backup in the audit log", [&] {
                                     write_audit(conn, actor, "BACKUP", "database", std::nullopt, path);
                                   });
                                 });
  const auto bytes = fs::file_size(path);
  return to_json(BackupEntry{path, bytes, now_timestamp()});
}

Result list_auto_backups_command(CommandContext& ctx) {
  const fs::path folder = backups_folder(ctx.state().data_dir);
  std::error_code missing;
  if (!fs::exists(fs::symlink_status(folder, missing))) return Result::array();

  std::vector<BackupEntry> entries;
  for (const auto& item : fs::directory_iterator(folder)) {
    // A copy still being made or checked is no backup yet.
    if (is_temporary_copy(item.path())) continue;
    if (auto entry = listed_backup_entry(item.path())) entries.push_back(std::move(*entry));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const BackupEntry& a, const BackupEntry& b) { return a.created_at > b.created_at; });
  auto list = Result::array();
  for (const auto& entry : entries) list.push_back(to_json(entry));
  return list;
}

shape::Shape list_auto_backups_result() { return shape::array_of(backup_entry_shape()); }

}  // namespace ombrelin::backup
