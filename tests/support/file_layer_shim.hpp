#pragma once
// SQLite's own file layer passed through under another name and made the
// default while an instance lives, with only its open given to the test:
// the ground of the tests' faults in that layer. The files it opens are the
// real layer's, so they work on after it is gone. Connections opened while
// it lives use it.

#include <functional>

#include <sqlite3.h>

namespace testing_support {

class FileLayerShim {
 public:
  // Called for every open in its place; `open_for_real` makes the open. An
  // open failed here leaves `file` without methods, as SQLite expects.
  using Open = std::function<int(const char* name, sqlite3_file* file, const std::function<int()>& open_for_real)>;

  FileLayerShim(const char* name, Open open);
  ~FileLayerShim();
  FileLayerShim(const FileLayerShim&) = delete;
  FileLayerShim& operator=(const FileLayerShim&) = delete;

 private:
  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags);
  static FileLayerShim& self(sqlite3_vfs* vfs) { return *static_cast<FileLayerShim*>(vfs->pAppData); }

  Open open_;
  sqlite3_vfs* real_;
  sqlite3_vfs vfs_{};
};

}  // namespace testing_support
