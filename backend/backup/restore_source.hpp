#pragma once
// A backup file chosen for a restore: opened read-only (never created, never
// written), checked, and kept open so that the data copied in is the data
// that was checked.

#include <sys/types.h>

#include <filesystem>
#include <memory>

#include "backup/database_copy.hpp"
#include "db/sql.hpp"

namespace ombrelin::backup {

class RestoreSource {
 public:
  // Opens and checks the file; throws the Msg texts a restore shows.
  static RestoreSource open(const std::filesystem::path& path);

  // Throws Msg when the file at the path is no longer the one checked
  // (removed, replaced or rewritten since).
  void require_unchanged() const;

  // Replaces the live database's contents with the backup's, 100 pages a
  // step; a busy file is tried three times in all, 100 ms apart. On failure
  // the live database keeps its former contents. Leaves the live connection
  // in rollback-journal mode when the page sizes differ: the caller applies
  // the connection set-up again.
  void copy_into(db::Connection& live, const CopyStepHook& after_step = {});

 private:
  struct Identity {
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
  };
  RestoreSource(std::filesystem::path path, std::unique_ptr<db::Connection> conn, Identity identity)
      : path_(std::move(path)), conn_(std::move(conn)), identity_(identity) {}
  static Identity identity_of(const std::filesystem::path& path);

  std::filesystem::path path_;
  std::unique_ptr<db::Connection> conn_;
  Identity identity_;
};

}  // namespace ombrelin::backup
