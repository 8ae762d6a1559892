/*
 * Writes a zip archive with libzip, pulling each entry's bytes from an EntrySource and writing the
 * archive into a new file at the given path. Two callback sources stand between the C++ objects
 * and libzip: Streamed hands an entry's data to libzip, and FileTarget takes the archive's bytes
 * and writes them at the offsets libzip seeks to. Entries are queued with add(), each set to
 * deflate and one fixed date, and their data is read when close() writes the archive. An exception
 * from any entry source is kept in the writer's shared exception_ptr and thrown by close() in
 * place of libzip's own error.
 */
#include "backup/zip_writer.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "core/error.hpp"

namespace ombrelin::backup {
namespace {

// The earliest date a zip entry can carry: 1980-01-01 00:00:00.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
// With kDosDate, every entry carries this same time, so the archive's bytes do not depend on when
// it was made.
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint32_t kDeflateLevel = 6;

// Errors of system type carry an errno and become io errors; every other libzip error becomes a
// zip error.
AppError error_from(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  if (zip_error_system_type(error) == ZIP_ET_SYS) return AppError::io(std::move(text));
  return AppError::zip(std::move(text));
}

}  // namespace

// One streamed entry as libzip sees it: a read source over an EntrySource.
// libzip owns it and frees it with the source.
struct ZipWriter::Streamed {
  // `failure` refers to the writer's source_failure_, shared by every entry, so only the first
  // exception from any entry is kept.
  Streamed(std::unique_ptr<EntrySource> source, std::exception_ptr& failure)
      : source(std::move(source)), failure(failure) {
    zip_error_init(&error);
  }
  ~Streamed() { zip_error_fini(&error); }

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* self = static_cast<Streamed*>(state);
    try {
      switch (command) {
        // A reopened source starts over, with no chunk left from an earlier read.
        case ZIP_SOURCE_OPEN:
          self->pending.clear();
          self->offset = 0;
          self->ended = false;
          self->source->open();
          return 0;
        case ZIP_SOURCE_READ: return self->read(static_cast<char*>(data), length);
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_STAT:
          // Nothing is known before the data has been read.
          zip_stat_init(static_cast<zip_stat_t*>(data));
          // A stat with no field marked valid leaves libzip to count the size and checksum while
          // it reads.
          return sizeof(zip_stat_t);
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&self->error, data, length);
        case ZIP_SOURCE_FREE: delete self; return 0;
        case ZIP_SOURCE_SUPPORTS:
          return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default: zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0); return -1;
      }
    } catch (...) {
      // libzip is C: nothing may unwind through it. The failure is kept for
      // close() to throw.
      if (!self->failure) self->failure = std::current_exception();
      // This makes zip_close fail, and close() then throws the kept exception.
      zip_error_set(&self->error, ZIP_ER_READ, 0);
      return -1;
    }
  }

  // Fills `out` from the current chunk, taking the next chunk once it is used up. A chunk handed
  // over with next() returning false is still copied before the end is reported. For example, with
  // chunks "abc" and then a last "de" and length 8, it returns 5 and then 0 on the next call,
  // which libzip takes as the end of the data.
  zip_int64_t read(char* out, zip_uint64_t length) {
    zip_uint64_t written = 0;
    while (written < length) {
      if (offset == pending.size()) {
        pending.clear();
        offset = 0;
        if (ended) break;
        ended = !source->next(pending);
        continue;
      }
      const std::size_t n = std::min<std::size_t>(length - written, pending.size() - offset);
      std::memcpy(out + written, pending.data() + offset, n);
      offset += n;
      written += n;
    }
    return static_cast<zip_int64_t>(written);
  }

  std::unique_ptr<EntrySource> source;
  std::exception_ptr& failure;
  zip_error_t error;
  // The chunk being handed out and how much of it already went to libzip.
  std::string pending;
  std::size_t offset = 0;
  bool ended = false;
};

// The archive's own file as libzip sees it: written in place, from empty.
// libzip owns it and frees it with the source.
struct ZipWriter::FileTarget {
  explicit FileTarget(std::filesystem::path path) : path(std::move(path)) { zip_error_init(&error); }
  ~FileTarget() {
    if (fd >= 0) ::close(fd);
    zip_error_fini(&error);
  }

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* self = static_cast<FileTarget*>(state);
    switch (command) {
      case ZIP_SOURCE_STAT:
        // Nothing to read: the archive is new.
        zip_error_set(&self->error, ZIP_ER_READ, ENOENT);
        return -1;
      case ZIP_SOURCE_BEGIN_WRITE: return self->begin();
      case ZIP_SOURCE_WRITE: return self->write(static_cast<const char*>(data), length);
      case ZIP_SOURCE_SEEK_WRITE: {
        // Relative seeks count from `offset`, and seeks from the end count from `size`, so libzip
        // can go back to write headers.
        const zip_int64_t to = zip_source_seek_compute_offset(self->offset, self->size, data, length, &self->error);
        if (to < 0) return -1;
        self->offset = static_cast<zip_uint64_t>(to);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(self->offset);
      case ZIP_SOURCE_COMMIT_WRITE: return self->commit();
      case ZIP_SOURCE_ROLLBACK_WRITE:
      case ZIP_SOURCE_REMOVE: self->discard(); return 0;
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&self->error, data, length);
      case ZIP_SOURCE_FREE: delete self; return 0;
      case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
      default: zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
  }

  zip_int64_t begin() {
    // O_TRUNC starts the archive from empty even over an existing file, and O_NOFOLLOW refuses a
    // link at the final name.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return failed(ZIP_ER_OPEN);
    offset = 0;
    size = 0;
    return 0;
  }

  zip_int64_t write(const char* bytes, zip_uint64_t length) {
    for (zip_uint64_t done = 0; done < length;) {
      const ssize_t n = ::pwrite(fd, bytes + done, length - done, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return failed(ZIP_ER_WRITE);
      done += static_cast<zip_uint64_t>(n);
      offset += static_cast<zip_uint64_t>(n);
    }
    // `size` is the furthest byte ever written, so going back to overwrite headers does not grow
    // it.
    size = std::max(size, offset);
    return static_cast<zip_int64_t>(length);
  }

  zip_int64_t commit() {
    // The descriptor is released before the result of close is checked, so the destructor never
    // closes it a second time.
    const int rc = ::close(std::exchange(fd, -1));
    return rc == 0 ? 0 : failed(ZIP_ER_CLOSE);
  }

  // A rolled back or removed archive leaves no partial file behind.
  void discard() {
    if (fd >= 0) ::close(std::exchange(fd, -1));
    ::unlink(path.c_str());
  }

  // The errno saved with the code lets error_from report it as a system error.
  zip_int64_t failed(int code) {
    zip_error_set(&error, code, errno);
    return -1;
  }

  std::filesystem::path path;
  zip_error_t error;
  int fd = -1;
  zip_uint64_t offset = 0;
  zip_uint64_t size = 0;
};

// Drops the archive without writing it, for a writer destroyed before close() succeeded.
void ZipWriter::Discard::operator()(zip* archive) const { zip_discard(archive); }

ZipWriter::ZipWriter(const std::filesystem::path& path) {
  zip_error_t error;
  zip_error_init(&error);
  auto* target = new FileTarget(path);
  zip_source_t* file = zip_source_function_create(&FileTarget::callback, target, &error);
  // Until a source holds it, the target belongs to this constructor and is deleted here.
  if (!file) delete target;
  zip_t* archive = file ? zip_open_from_source(file, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
  if (!archive) {
    if (file) zip_source_free(file);  // frees the target as well
    AppError failure = error_from(&error);
    zip_error_fini(&error);
    throw failure;
  }
  zip_error_fini(&error);
  archive_.reset(archive);
}

ZipWriter::~ZipWriter() = default;

void ZipWriter::add(std::string_view name, std::unique_ptr<EntrySource> source) {
  // Once zip_source_function succeeds, libzip owns the state and deletes it through the FREE
  // command.
  auto* state = new Streamed(std::move(source), source_failure_);
  zip_source_t* zip_source = zip_source_function(archive_.get(), &Streamed::callback, state);
  if (!zip_source) {
    delete state;
    throw error_from(zip_get_error(archive_.get()));
  }
  // The name is copied to get a terminating NUL, and the UTF-8 flag marks it as UTF-8 in the
  // archive.
  const zip_int64_t index = zip_file_add(archive_.get(), std::string(name).c_str(), zip_source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(zip_source);  // frees the state as well
    throw error_from(zip_get_error(archive_.get()));
  }
  set_entry_format(static_cast<unsigned long long>(index));
}

void ZipWriter::set_entry_format(unsigned long long index) {
  const auto entry = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive_.get(), entry, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
      zip_file_set_dostime(archive_.get(), entry, kDosTime, kDosDate, 0) != 0) {
    throw error_from(zip_get_error(archive_.get()));
  }
}

void ZipWriter::close() {
  // An entry source's own exception says more than libzip's read error, so it is thrown first.
  if (zip_close(archive_.get()) != 0) {
    if (source_failure_) std::rethrow_exception(source_failure_);
    throw error_from(zip_get_error(archive_.get()));
  }
  // zip_close freed the archive.
  (void)archive_.release();
}

}  // namespace ombrelin::backup
