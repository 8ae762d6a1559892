#include "backup/temporary_copy.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bitset>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "backup/disk_full.hpp"
#include "core/crypto.hpp"

namespace ombrelin::backup {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSuffix = ".partial";
constexpr std::size_t kRandomBytes = 6;
constexpr std::size_t kNoteRandomBytes = 8;
constexpr std::array<std::string_view, 3> kCompanions = {"-journal", "-wal", "-shm"};
// A note is the file's path and, once it exists, its device and inode.
constexpr std::size_t kLargestNote = 64 * 1024;

// The notes folder exists only while it holds a note. Making it and a note
// in it, and removing a note and then the folder when empty, never
// interleave within the process (the data folder's lock keeps others out).
std::mutex& notes_folder_mutex() {
  static std::mutex mutex;
  return mutex;
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

[[noreturn]] void throw_errno(const char* what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string random_hex(std::size_t bytes) { return crypto::to_hex(crypto::random_bytes(bytes).data(), bytes); }

std::string identity_text(const struct stat& st) {
  char text[64];
  std::snprintf(text, sizeof text, "%ju %ju\n", static_cast<uintmax_t>(st.st_dev), static_cast<uintmax_t>(st.st_ino));
  return text;
}

// Removes the file and its companions; true when none is left.
bool remove_with_companions(const fs::path& file) noexcept {
  bool all_gone = true;
  for (const std::string_view companion : {std::string_view(), kCompanions[0], kCompanions[1], kCompanions[2]}) {
    const std::string name = file.native() + std::string(companion);
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) all_gone = false;
  }
  return all_gone;
}

struct Note {
  fs::path file;
  std::optional<std::pair<uintmax_t, uintmax_t>> identity;
};

// A note's text: the file's path, a NUL, then its device and inode.
std::optional<Note> parse_note(std::string_view text) {
  const std::size_t end = text.find('\0');
  if (end == std::string_view::npos || end == 0 || text.front() != '/') return std::nullopt;
  Note note{fs::path(std::string(text.substr(0, end))), std::nullopt};
  const std::string rest(text.substr(end + 1, text.find('\0', end + 1) - end - 1));
  uintmax_t device = 0;
  uintmax_t inode = 0;
  if (std::sscanf(rest.c_str(), "%ju %ju", &device, &inode) == 2) note.identity = {{device, inode}};
  return note;
}

std::optional<Note> read_note(int notes, const char* name) {
  Descriptor fd(::openat(notes, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string text(kLargestNote, '\0');
  std::size_t size = 0;
  for (ssize_t n; size < text.size() && (n = ::read(fd.get(), text.data() + size, text.size() - size)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    size += static_cast<std::size_t>(n);
  }
  text.resize(size);
  return parse_note(text);
}

// The folder opened one component at a time from the root, none of them a
// link. Invalid when a component is a link, missing or not a folder; then
// `error` says why.
Descriptor open_folder_without_links(const fs::path& folder, int& error) {
  Descriptor current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  error = current.valid() ? 0 : errno;
  for (const fs::path& part : folder.relative_path()) {
    if (!current.valid()) break;
    if (part.empty() || part == "." || part == "..") {
      error = ELOOP;
      return Descriptor();
    }
    Descriptor next(::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    error = next.valid() ? 0 : errno;
    current = std::move(next);
  }
  return current;
}

enum class Removal { Done, Failed };

// Removes the noted file and its companions when they are what was made.
Removal remove_noted(const Note& note) {
  // A name alone never says the file is the one made: whatever stands
  // there may be the user's.
  if (!note.identity) return Removal::Done;
  int error = 0;
  const Descriptor folder = open_folder_without_links(note.file.parent_path(), error);
  // A folder that is gone, or a link now, holds nothing of the program's.
  if (!folder.valid()) return error == ENOENT || error == ENOTDIR || error == ELOOP ? Removal::Done : Removal::Failed;
  const std::string name = note.file.filename().native();
  struct stat st {};
  if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    const bool same = note.identity->first == static_cast<uintmax_t>(st.st_dev) &&
                      note.identity->second == static_cast<uintmax_t>(st.st_ino);
    // Anything else standing there now is not the program's.
    if (!S_ISREG(st.st_mode) || !same) return Removal::Done;
    if (::unlinkat(folder.get(), name.c_str(), 0) != 0 && errno != ENOENT) return Removal::Failed;
  } else if (errno != ENOENT) {
    return Removal::Failed;
  }
  // SQLite's journal, log and index of the file, made on the program's behalf.
  Removal result = Removal::Done;
  for (const std::string_view companion : kCompanions) {
    const std::string companion_name = name + std::string(companion);
    if (::fstatat(folder.get(), companion_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    if (::unlinkat(folder.get(), companion_name.c_str(), 0) != 0 && errno != ENOENT) result = Removal::Failed;
  }
  return result;
}

}  // namespace

fs::path temporary_file_notes(const fs::path& data_dir) { return data_dir / "temporary-files"; }

fs::path reserved_note_space(const fs::path& data_dir) { return data_dir / "temporary-files.reserved"; }

namespace {

// Space for this many notes is kept ahead in the data folder, for when its
// disk has no room for a note of its own: a copy to another drive is what
// an owner makes when the PC's disk is full.
constexpr std::size_t kReservedSlots = 8;
// A path the system accepts (PATH_MAX with its NUL), and the identity.
constexpr std::size_t kSlotBytes = 8 * 1024;
constexpr std::size_t kReservedBytes = kReservedSlots * kSlotBytes;

// Which reserved slots hold a note of this run, or one the start could not
// clear. Guarded by notes_folder_mutex().
std::bitset<kReservedSlots>& slots_in_use() {
  static std::bitset<kReservedSlots> used;
  return used;
}

bool pwrite_all(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return true;
}

off_t slot_offset(std::size_t slot) { return static_cast<off_t>(slot * kSlotBytes); }

// The reserved space, open for writing only while it is whole: a write into
// it then never needs room on the disk.
Descriptor open_reserved(const fs::path& data_dir) {
  Descriptor fd(::open(reserved_note_space(data_dir).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) < kReservedBytes) {
    return Descriptor();
  }
  return fd;
}

// A slot holds `text` and zeros after it, so nothing of an earlier note
// (such as its identity) reads as part of this one.
bool write_slot(int fd, std::size_t slot, std::string_view text) {
  std::string bytes(kSlotBytes, '\0');
  bytes.replace(0, text.size(), text);
  return pwrite_all(fd, bytes, slot_offset(slot));
}

bool out_of_room(int error) { return error == ENOSPC || error == EDQUOT; }

void clear_folder_note(const fs::path& note) noexcept {
  std::lock_guard lock(notes_folder_mutex());
  ::unlink(note.c_str());
  ::rmdir(note.parent_path().c_str());  // only when no other note is in it
}

// A note file of its own in the notes folder, holding `noted_path`.
Descriptor note_in_folder(const fs::path& note, std::string_view noted_path) {
  const fs::path notes = note.parent_path();
  Descriptor fd;
  {
    std::lock_guard lock(notes_folder_mutex());
    if (::mkdir(notes.c_str(), 0700) != 0 && errno != EEXIST) throw_errno("cannot create the folder", notes);
    fd = Descriptor(::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) throw_errno("cannot note a temporary file", note);
  }
  if (!write_all(fd.get(), noted_path)) {
    const int saved = errno;
    clear_folder_note(note);
    errno = saved;
    throw_errno("cannot note a temporary file", note);
  }
  return fd;
}

// A free reserved slot holding `noted_path`; invalid when none is left.
Descriptor note_in_reserved_slot(const fs::path& data_dir, std::string_view noted_path,
                                 std::optional<std::size_t>& slot) {
  Descriptor reserved = open_reserved(data_dir);
  if (!reserved.valid()) return reserved;
  std::lock_guard lock(notes_folder_mutex());
  auto& in_use = slots_in_use();
  for (std::size_t free = 0; free < kReservedSlots; ++free) {
    if (in_use.test(free)) continue;
    if (!write_slot(reserved.get(), free, noted_path)) return Descriptor();
    in_use.set(free);
    slot = free;
    return reserved;
  }
  return Descriptor();
}

}  // namespace

namespace {

void flush(const fs::path& path, int flags) {
  const Descriptor fd(::open(path.c_str(), flags | O_CLOEXEC));
  if (!fd.valid()) throw_errno("cannot open for flushing", path);
  if (::fsync(fd.get()) != 0) throw_errno("cannot flush", path);
}

// Clears a note in its own file or in its reserved slot.
void clear_either_note(const fs::path& note, std::optional<std::size_t> slot) noexcept {
  if (!slot) {
    clear_folder_note(note);
    return;
  }
  std::lock_guard lock(notes_folder_mutex());
  const Descriptor reserved(::open(note.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  // A note left standing names a file that is gone or renamed: the next
  // start finds nothing of it to remove.
  if (reserved.valid()) write_slot(reserved.get(), *slot, {});
  slots_in_use().reset(*slot);
}

// Notes `noted` in `data_dir`, in a file of its own or, when the disk has no
// room for one, in a reserved slot; with `made`, the identity of the file
// already there. Sets `note` and `slot`; answers the note, open.
Descriptor write_note(const fs::path& data_dir, const fs::path& noted, const struct stat* made, fs::path& note,
                      std::optional<std::size_t>& slot) {
  std::string text(noted.c_str(), noted.native().size() + 1);
  if (text.size() >= kSlotBytes) {
    errno = ENAMETOOLONG;
    throw_errno("cannot note a temporary file", noted);
  }
  if (made) text += identity_text(*made);
  try {
    note = temporary_file_notes(data_dir) / random_hex(kNoteRandomBytes);
    return note_in_folder(note, text);
  } catch (const fs::filesystem_error& e) {
    if (!out_of_room(e.code().value())) throw;
    Descriptor reserved = note_in_reserved_slot(data_dir, text, slot);
    // Not the target's disk: the copy is never begun unnoted.
    if (!reserved.valid()) throw NoteDiskFull(data_dir);
    note = reserved_note_space(data_dir);
    return reserved;
  }
}

}  // namespace

bool is_temporary_copy(const fs::path& path) {
  const std::string file_name = path.filename().native();
  std::string_view name = file_name;
  for (const std::string_view companion : kCompanions) {
    if (name.ends_with(companion)) name.remove_suffix(companion.size());
  }
  return name.starts_with('.') && name.ends_with(kSuffix);
}

TemporaryCopy::TemporaryCopy(const fs::path& beside, const fs::path& data_dir) : data_dir_(data_dir) {
  // The real folder, so the note leads back to it without any link.
  const fs::path folder = fs::canonical(fs::absolute(beside).parent_path());
  path_ = folder / ("." + beside.filename().string() + "." + random_hex(kRandomBytes) + std::string(kSuffix));
  Descriptor note = write_note(data_dir_, path_, nullptr, note_, slot_);
  // Owner-only from the first byte: the data is never readable by others,
  // not even while it is being written.
  const Descriptor file(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!file.valid()) {
    const int saved = errno;
    clear_note();
    errno = saved;
    throw_errno("cannot create the copy", path_);
  }
  // Which file was made, so that another file moved onto its name is never
  // taken for it. Without it the next start leaves the file alone.
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return;
  const std::size_t noted_size = path_.native().size() + 1;
  if (slot_) {
    pwrite_all(note.get(), identity_text(st), slot_offset(*slot_) + static_cast<off_t>(noted_size));
  } else {
    write_all(note.get(), identity_text(st));
  }
}

void TemporaryCopy::move_to(const fs::path& requested) {
  // The real folder, as for the name it was made under.
  const fs::path target = fs::canonical(fs::absolute(requested).parent_path()) / requested.filename();
  // On disk before any other name can stand for it.
  flush(path_, O_RDONLY | O_NOFOLLOW);
  struct stat st {};
  if (::lstat(path_.c_str(), &st) != 0) throw_errno("cannot move the copy", path_);
  // Noted with its identity: at its new name it must never be taken for
  // whatever may stand there later.
  fs::path new_note;
  std::optional<std::size_t> new_slot;
  write_note(data_dir_, target, &st, new_note, new_slot);
  // Never over a file that is there.
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    const int saved = errno;
    clear_either_note(new_note, new_slot);
    errno = saved;
    throw_errno("cannot move the copy", target);
  }
  clear_note();
  note_ = std::move(new_note);
  slot_ = new_slot;
  path_ = target;
}

void flush_folder(const fs::path& folder) { flush(folder, O_RDONLY | O_DIRECTORY); }

void TemporaryCopy::rename_onto(const fs::path& target) {
  flush(path_, O_RDONLY | O_NOFOLLOW);
  fs::rename(path_, target);
  keep();
  flush_folder(target.parent_path());
}

TemporaryCopy::~TemporaryCopy() {
  // A file that could not be removed keeps its note: the next start tries
  // again.
  if (!kept_ && !remove_with_companions(path_)) return;
  clear_note();
}

void TemporaryCopy::clear_note() noexcept { clear_either_note(note_, slot_); }

namespace {

// Clears the reserved notes whose files are gone; one whose file could not
// be removed keeps its slot for the next start.
void remove_files_noted_in_reserved_slots(const fs::path& data_dir) {
  const Descriptor reserved = open_reserved(data_dir);
  if (!reserved.valid()) return;
  std::lock_guard lock(notes_folder_mutex());
  std::string slot_text(kSlotBytes, '\0');
  for (std::size_t slot = 0; slot < kReservedSlots; ++slot) {
    if (::pread(reserved.get(), slot_text.data(), kSlotBytes, slot_offset(slot)) != static_cast<ssize_t>(kSlotBytes)) {
      slots_in_use().set(slot);
      continue;
    }
    if (slot_text.find_first_not_of('\0') == std::string::npos) continue;
    const std::optional<Note> note = parse_note(slot_text);
    if (note && remove_noted(*note) == Removal::Failed) {
      slots_in_use().set(slot);
      continue;
    }
    write_slot(reserved.get(), slot, {});
  }
}

}  // namespace

void reserve_note_space(const fs::path& data_dir) noexcept {
  const fs::path path = reserved_note_space(data_dir);
  const Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size >= kReservedBytes) return;
  // Zeros written, not a hole: a hole would need room when a note lands in it.
  if (pwrite_all(fd.get(), std::string(kReservedBytes - size, '\0'), static_cast<off_t>(size))) ::fsync(fd.get());
}

void remove_noted_temporary_files(const fs::path& data_dir) noexcept {
  remove_files_noted_in_reserved_slots(data_dir);
  const fs::path notes_path = temporary_file_notes(data_dir);
  const int notes_fd = ::open(notes_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (notes_fd < 0) return;
  DIR* listing = ::fdopendir(notes_fd);
  if (!listing) {
    ::close(notes_fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  for (const std::string& name : names) {
    const std::optional<Note> note = read_note(notes_fd, name.c_str());
    // Only the program writes here: what it cannot read names nothing.
    if (note && remove_noted(*note) == Removal::Failed) continue;
    ::unlinkat(notes_fd, name.c_str(), 0);
  }
  ::closedir(listing);  // closes notes_fd too
  ::rmdir(notes_path.c_str());  // only when every note is cleared
}

}  // namespace ombrelin::backup
