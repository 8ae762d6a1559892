#pragma once
// A backup file chosen for a restore. The file itself is only read (never
// created, never written): it is copied to a private file, and that copy is
// checked, brought up to the current schema and is what takes the live
// file's place (or gets copied in).

#include <sys/types.h>

#include <filesystem>
#include <memory>

#include "backup/database_copy.hpp"
#include "backup/temporary_copy.hpp"
#include "db/sql.hpp"

namespace ombrelin::backup {

class RestoreSource {
 public:
  // Copies the file into `work_folder` (the data folder, where its temporary
  // file is noted) and checks the copy; throws the Msg texts a restore
  // shows. The copy is removed with this object.
  static RestoreSource open(const std::filesystem::path& path, const std::filesystem::path& work_folder);

  // Throws Msg when the file at the path is no longer the one copied
  // (removed, replaced or rewritten since).
  void require_unchanged() const;

  // Replaces the live database's contents with the checked copy's (see
  // replace_database_contents); on failure the live database keeps its
  // former contents and its usual set-up.
  void copy_into(db::Connection& live, const CopyStepHook& after_step = {});

  // The restore's own audit row, written into the checked copy that is to
  // become the live file.
  void note_restore(const std::string& details);
  bool restore_noted() const { return restore_noted_; }

  // The checked copy's file, and moving it (see TemporaryCopy::move_to).
  const std::filesystem::path& file() const { return file_->path(); }
  void move_file_to(const std::filesystem::path& target) { file_->move_to(target); }
  // Closes the connection on the copy, once its file is the live one;
  // nothing may be copied in after.
  void close() { copy_.reset(); }
  // The name the file moved to holds other data now, which stays.
  void keep_file() { file_->keep(); }

 private:
  struct Identity {
    bool regular_file;
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
    bool operator==(const Identity& other) const;
  };
  RestoreSource(std::filesystem::path path, Identity identity, std::unique_ptr<TemporaryCopy> file,
                std::unique_ptr<db::Connection> copy)
      : path_(std::move(path)), identity_(identity), file_(std::move(file)), copy_(std::move(copy)) {}
  static Identity identity_of(const std::filesystem::path& path);

  std::filesystem::path path_;
  Identity identity_;
  // Declared before the connection, so that it is closed before the file goes.
  std::unique_ptr<TemporaryCopy> file_;
  std::unique_ptr<db::Connection> copy_;
  bool restore_noted_ = false;
};

}  // namespace ombrelin::backup
