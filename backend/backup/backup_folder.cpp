#include "backup/backup_folder.hpp"

#include <array>
#include <ctime>

namespace ombrelin::backup {

namespace fs = std::filesystem;

fs::path backups_folder(const fs::path& data_dir) { return data_dir / "backups"; }

void make_private_folder(const fs::path& folder) {
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

namespace {

std::string format(const std::tm& tm, const char* pattern) {
  std::array<char, 32> buffer{};
  return std::string(buffer.data(), std::strftime(buffer.data(), buffer.size(), pattern, &tm));
}

}  // namespace

std::string local_stamp(Clock::time_point when) {
  const std::time_t t = Clock::to_time_t(when);
  std::tm tm{};
  tzset();
  localtime_r(&t, &tm);
  return format(tm, "%Y%m%d-%H%M%S");
}

nlohmann::ordered_json to_json(const BackupEntry& entry) {
  return {{"path", entry.path}, {"bytes", entry.bytes}, {"createdAt", entry.created_at}};
}

}  // namespace ombrelin::backup
