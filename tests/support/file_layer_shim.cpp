/*
 * Wraps the current default SQLite VFS under a new name and registers the wrapper as the default.
 * Every method except xOpen forwards to the wrapped layer. xOpen goes through the test's Open
 * callback, which decides whether and how to call the real open. Each static callback finds its
 * instance through pAppData.
 */
#include "support/file_layer_shim.hpp"

#include <stdexcept>

namespace testing_support {

FileLayerShim::FileLayerShim(const char* name, Open open)
    : open_(std::move(open)), real_(sqlite3_vfs_find(nullptr)) {
  if (!real_) throw std::runtime_error("no default SQLite file layer");
  // Everything but the open goes to the real layer, whose file objects this
  // one hands out unchanged.
  vfs_ = *real_;
  vfs_.zName = name;
  // The captureless lambdas below convert to plain function pointers and recover the instance from
  // here through self().
  vfs_.pAppData = this;
  vfs_.xOpen = &FileLayerShim::open;
  vfs_.xDelete = [](sqlite3_vfs* v, const char* n, int s) { return self(v).real_->xDelete(self(v).real_, n, s); };
  vfs_.xAccess = [](sqlite3_vfs* v, const char* n, int f, int* r) {
    return self(v).real_->xAccess(self(v).real_, n, f, r);
  };
  vfs_.xFullPathname = [](sqlite3_vfs* v, const char* n, int size, char* out) {
    return self(v).real_->xFullPathname(self(v).real_, n, size, out);
  };
  vfs_.xDlOpen = [](sqlite3_vfs* v, const char* n) { return self(v).real_->xDlOpen(self(v).real_, n); };
  vfs_.xDlError = [](sqlite3_vfs* v, int size, char* out) { self(v).real_->xDlError(self(v).real_, size, out); };
  vfs_.xDlSym = [](sqlite3_vfs* v, void* h, const char* n) { return self(v).real_->xDlSym(self(v).real_, h, n); };
  vfs_.xDlClose = [](sqlite3_vfs* v, void* h) { self(v).real_->xDlClose(self(v).real_, h); };
  vfs_.xRandomness = [](sqlite3_vfs* v, int size, char* out) {
    return self(v).real_->xRandomness(self(v).real_, size, out);
  };
  vfs_.xSleep = [](sqlite3_vfs* v, int us) { return self(v).real_->xSleep(self(v).real_, us); };
  vfs_.xCurrentTime = [](sqlite3_vfs* v, double* t) { return self(v).real_->xCurrentTime(self(v).real_, t); };
  vfs_.xGetLastError = [](sqlite3_vfs* v, int size, char* out) {
    return self(v).real_->xGetLastError(self(v).real_, size, out);
  };
  vfs_.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* t) {
    return self(v).real_->xCurrentTimeInt64(self(v).real_, t);
  };
  vfs_.xSetSystemCall = [](sqlite3_vfs* v, const char* n, sqlite3_syscall_ptr p) {
    return self(v).real_->xSetSystemCall(self(v).real_, n, p);
  };
  vfs_.xGetSystemCall = [](sqlite3_vfs* v, const char* n) { return self(v).real_->xGetSystemCall(self(v).real_, n); };
  vfs_.xNextSystemCall = [](sqlite3_vfs* v, const char* n) {
    return self(v).real_->xNextSystemCall(self(v).real_, n);
  };
  // The 1 makes this layer the default, so connections opened from now on use it.
  if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK) throw std::runtime_error("cannot register the file layer");
}

FileLayerShim::~FileLayerShim() {
  sqlite3_vfs_unregister(&vfs_);
  // Re-registers the wrapped layer as the default once this one is removed.
  sqlite3_vfs_register(real_, 1);
}

int FileLayerShim::open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  FileLayerShim& layer = self(vfs);
  // The real open gets the same name, file buffer and flags. It runs only if and when the callback
  // invokes it.
  return layer.open_(name, file, [&] { return layer.real_->xOpen(layer.real_, name, file, flags, out_flags); });
}

}  // namespace testing_support
