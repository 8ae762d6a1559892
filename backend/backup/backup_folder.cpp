#include "backup/backup_folder.hpp"

#include "core/clock.hpp"

namespace ombrelin::backup {

namespace fs = std::filesystem;

fs::path backups_folder(const fs::path& data_dir) { return data_dir / "backups"; }

void make_private_folder(const fs::path& folder) {
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

std::string local_stamp(Clock::time_point when) { return format_file_stamp(local_wall_time(when)); }

nlohmann::ordered_json to_json(const BackupEntry& entry) {
  return {{"path", entry.path}, {"bytes", entry.bytes}, {"createdAt", entry.created_at}};
}

shape::Shape backup_entry_shape() {
  using namespace shape;
  return record("BackupEntry", {{"path", text()}, {"bytes", integer()}, {"createdAt", text()}});
}

}  // namespace ombrelin::backup
