/*
 * Registers a SQLite file system that wraps the default one and gathers consecutive writes to a
 * main database file into a buffer of up to 64 KiB, handed on in one write. Every other file, such
 * as a journal, and every call on the file system itself pass straight to the default one, kept in
 * pAppData. Any call that must see the file as written first empties the buffer: an overlapping
 * read, truncate, sync, file control and close. batched_writes_vfs registers it once and answers
 * the name a connection opens with.
 */
#include "backup/batched_writes.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace ombrelin::backup {
namespace {

constexpr const char* kVfsName = "ombrelin-batched-writes";
// Sixteen pages of 4 KiB a call rather than one. The default file system
// writes at most 128 KiB in one call.
constexpr sqlite3_int64 kBatchBytes = 64 << 10;

// SQLite's file object of the default file system lies right behind ours.
struct BatchedFile {
  // This must stay the first member: SQLite passes the sqlite3_file*, and as_batched casts it back
  // to BatchedFile.
  sqlite3_file base;
  // Points at the default file system's own file object, which lies in the same allocation right
  // after this struct (see szOsFile in make_vfs).
  sqlite3_file* real;
  // Bytes written and not yet handed on, for the file range starting at
  // `start`; none for a file other than the database (a journal), whose
  // writes go straight through.
  std::vector<char>* pending;
  sqlite3_int64 start;
};

sqlite3_vfs* default_vfs() { return static_cast<sqlite3_vfs*>(sqlite3_vfs_find(nullptr)); }

BatchedFile* as_batched(sqlite3_file* file) { return reinterpret_cast<BatchedFile*>(file); }

// One past the last buffered byte, as a file offset; meaningful only while pending is set.
sqlite3_int64 pending_end(const BatchedFile* f) { return f->start + static_cast<sqlite3_int64>(f->pending->size()); }

// The buffer is cleared whatever xWrite returns, and its code is passed back to the caller.
int flush(BatchedFile* f) {
  if (!f->pending || f->pending->empty()) return SQLITE_OK;
  const int rc =
      f->real->pMethods->xWrite(f->real, f->pending->data(), static_cast<int>(f->pending->size()), f->start);
  f->pending->clear();
  return rc;
}

int batched_close(sqlite3_file* file) {
  auto* f = as_batched(file);
  // The buffer is flushed before the real file closes and freed either way. A flush error is
  // reported ahead of the close's own result.
  const int flushed = flush(f);
  const int closed = f->real->pMethods->xClose(f->real);
  delete f->pending;
  f->pending = nullptr;
  return flushed != SQLITE_OK ? flushed : closed;
}

int batched_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  auto* f = as_batched(file);
  if (!f->pending) return f->real->pMethods->xRead(f->real, out, amount, offset);
  const sqlite3_int64 end = offset + amount;
  // A read lying wholly inside the buffer is served from it, so SQLite sees pages it wrote that
  // have not been handed on. Example: start 8192 and 16384 bytes buffered; a 4096-byte read at
  // 12288 ends at 16384 ≤ 24576 and is copied from buffer offset 4096.
  if (!f->pending->empty() && offset >= f->start && end <= pending_end(f)) {
    std::memcpy(out, f->pending->data() + (offset - f->start), static_cast<std::size_t>(amount));
    return SQLITE_OK;
  }
  // A read that only partly overlaps the buffer flushes it first, so the real file answers with
  // every byte current. A read clear of the buffer goes straight through.
  if (!f->pending->empty() && offset < pending_end(f) && end > f->start) {
    if (const int rc = flush(f); rc != SQLITE_OK) return rc;
  }
  return f->real->pMethods->xRead(f->real, out, amount, offset);
}

int batched_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  auto* f = as_batched(file);
  if (!f->pending) return f->real->pMethods->xWrite(f->real, data, amount, offset);
  // A write joins the buffer only when it starts exactly where the buffer ends and the total stays
  // within kBatchBytes. Example: with 8192 bytes buffered from 0, a 4096-byte write at 8192 is
  // appended, while one at 0 flushes and restarts the buffer there. An empty buffer never
  // "follows", so it simply takes the new start.
  const bool follows = !f->pending->empty() && offset == pending_end(f);
  if (!follows || static_cast<sqlite3_int64>(f->pending->size()) + amount > kBatchBytes) {
    if (const int rc = flush(f); rc != SQLITE_OK) return rc;
    f->start = offset;
  }
  // A write of a whole batch or more skips the buffer. The step above has just flushed it in every
  // such case, so no buffered byte is overtaken.
  if (amount >= kBatchBytes) return f->real->pMethods->xWrite(f->real, data, amount, offset);
  const auto* bytes = static_cast<const char*>(data);
  // The buffer was reserved at kBatchBytes and the check above keeps the size within that, so this
  // insert never reallocates.
  f->pending->insert(f->pending->end(), bytes, bytes + amount);
  return SQLITE_OK;
}

int batched_truncate(sqlite3_file* file, sqlite3_int64 size) {
  auto* f = as_batched(file);
  // The flush comes first so that buffered bytes past the new size are not written back after the
  // cut.
  if (const int rc = flush(f); rc != SQLITE_OK) return rc;
  return f->real->pMethods->xTruncate(f->real, size);
}

int batched_sync(sqlite3_file* file, int flags) {
  auto* f = as_batched(file);
  // The flush comes first so that the sync covers the buffered bytes too.
  if (const int rc = flush(f); rc != SQLITE_OK) return rc;
  return f->real->pMethods->xSync(f->real, flags);
}

int batched_file_size(sqlite3_file* file, sqlite3_int64* size) {
  auto* f = as_batched(file);
  if (const int rc = f->real->pMethods->xFileSize(f->real, size); rc != SQLITE_OK) return rc;
  // Buffered bytes past the real end of file count toward the size, as if already written.
  if (f->pending && !f->pending->empty()) *size = std::max(*size, pending_end(f));
  return SQLITE_OK;
}

// Locking and the calls below touch no buffer state and go unchanged to the real file.
int batched_lock(sqlite3_file* file, int level) {
  return as_batched(file)->real->pMethods->xLock(as_batched(file)->real, level);
}
int batched_unlock(sqlite3_file* file, int level) {
  return as_batched(file)->real->pMethods->xUnlock(as_batched(file)->real, level);
}
int batched_check_reserved(sqlite3_file* file, int* out) {
  return as_batched(file)->real->pMethods->xCheckReservedLock(as_batched(file)->real, out);
}
int batched_file_control(sqlite3_file* file, int op, void* arg) {
  auto* f = as_batched(file);
  // Whatever SQLite asks of the file itself sees every page written.
  if (const int rc = flush(f); rc != SQLITE_OK) return rc;
  return f->real->pMethods->xFileControl(f->real, op, arg);
}
int batched_sector_size(sqlite3_file* file) {
  return as_batched(file)->real->pMethods->xSectorSize(as_batched(file)->real);
}
int batched_device_characteristics(sqlite3_file* file) {
  return as_batched(file)->real->pMethods->xDeviceCharacteristics(as_batched(file)->real);
}

// Version 1: no shared memory and no memory map, so a connection on it
// keeps the rollback journal (or none), as a copy being written does.
const sqlite3_io_methods kBatchedMethods = {
    1,
    batched_close,
    batched_read,
    batched_write,
    batched_truncate,
    batched_sync,
    batched_file_size,
    batched_lock,
    batched_unlock,
    batched_check_reserved,
    batched_file_control,
    batched_sector_size,
    batched_device_characteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int batched_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* f = as_batched(file);
  f->base.pMethods = nullptr;
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  auto* underlying = static_cast<sqlite3_vfs*>(vfs->pAppData);
  // pending and start are given values before the real open, so every method finds them defined
  // whatever happens next.
  f->pending = nullptr;
  f->start = 0;
  if (const int rc = underlying->xOpen(underlying, name, f->real, flags, out_flags); rc != SQLITE_OK) {
    // SQLite closes only what our object's methods say is open.
    if (f->real->pMethods) f->real->pMethods->xClose(f->real);
    return rc;
  }
  f->base.pMethods = &kBatchedMethods;
  // Only the database file itself is gathered.
  if (!(flags & SQLITE_OPEN_MAIN_DB)) return SQLITE_OK;
  try {
    // Room for a whole batch now: a write never grows it.
    auto pending = std::make_unique<std::vector<char>>();
    pending->reserve(static_cast<std::size_t>(kBatchBytes));
    // From here the file owns the buffer, and batched_close frees it.
    f->pending = pending.release();
  } catch (const std::bad_alloc&) {
    // If the buffer cannot be allocated, the real file is closed here and pMethods cleared, so
    // SQLite makes no further call on it.
    f->real->pMethods->xClose(f->real);
    f->base.pMethods = nullptr;
    return SQLITE_NOMEM;
  }
  return SQLITE_OK;
}

int pass_delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
  // Each call on the file system itself goes to the default one held in pAppData.
  auto* u = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return u->xDelete(u, name, sync_dir);
}
int pass_access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  auto* u = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return u->xAccess(u, name, flags, out);
}
int pass_full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  auto* u = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return u->xFullPathname(u, name, size, out);
}
void* pass_dl_open(sqlite3_vfs* vfs, const char* name) {
  auto* u = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return u->xDlOpen(u, name);
}
void pass_dl_error(sqlite3_vfs* vfs, int size, char* out) {
  auto* u = static_cast<sqlite3_vfs*>(vfs->pAppData);
  u->xDlError(u, size, out);
}
void (*pass_dl_sym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  auto* u = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return u->xDlSym(u, handle, symbol);
}
void pass_dl_close(sqlite3_vfs* vfs, void* handle) {
  auto* u = static_cast<sqlite3_vfs*>(vfs->pAppData);
  u->xDlClose(u, handle);
}
int pass_randomness(sqlite3_vfs* vfs, int size, char* out) {
  auto* u = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return u->xRandomness(u, size, out);
}
int pass_sleep(sqlite3_vfs* vfs, int microseconds) {
  auto* u = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return u->xSleep(u, microseconds);
}
int pass_current_time(sqlite3_vfs* vfs, double* out) {
  auto* u = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return u->xCurrentTime(u, out);
}
int pass_last_error(sqlite3_vfs* vfs, int size, char* out) {
  auto* u = static_cast<sqlite3_vfs*>(vfs->pAppData);
  // The default file system may leave xGetLastError unset; 0 is answered then.
  return u->xGetLastError ? u->xGetLastError(u, size, out) : 0;
}

sqlite3_vfs make_vfs(sqlite3_vfs* underlying) {
  sqlite3_vfs vfs{};
  // With version 1, SQLite reads none of the fields after xGetLastError, which stay zero.
  vfs.iVersion = 1;
  // Each open file takes a BatchedFile plus the default file system's own file object, which
  // batched_open places right after it.
  vfs.szOsFile = static_cast<int>(sizeof(BatchedFile)) + underlying->szOsFile;
  vfs.mxPathname = underlying->mxPathname;
  vfs.zName = kVfsName;
  vfs.pAppData = underlying;
  vfs.xOpen = batched_open;
  vfs.xDelete = pass_delete;
  vfs.xAccess = pass_access;
  vfs.xFullPathname = pass_full_pathname;
  vfs.xDlOpen = pass_dl_open;
  vfs.xDlError = pass_dl_error;
  vfs.xDlSym = pass_dl_sym;
  vfs.xDlClose = pass_dl_close;
  vfs.xRandomness = pass_randomness;
  vfs.xSleep = pass_sleep;
  vfs.xCurrentTime = pass_current_time;
  vfs.xGetLastError = pass_last_error;
  return vfs;
}

}  // namespace

const char* batched_writes_vfs() {
  // call_once registers at most once per process. If the lambda throws, the flag stays unset and
  // the next call tries again.
  static std::once_flag registered;
  static sqlite3_vfs vfs;
  std::call_once(registered, [] {
    sqlite3_vfs* underlying = default_vfs();
    if (!underlying) throw std::runtime_error("SQLite has no default file system");
    vfs = make_vfs(underlying);
    // A second argument of 0 keeps this from becoming the default file system, so only a
    // connection that names it uses it.
    if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK) throw std::runtime_error("cannot register a SQLite file system");
  });
  return kVfsName;
}

}  // namespace ombrelin::backup
