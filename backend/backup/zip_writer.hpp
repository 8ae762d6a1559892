#pragma once
// A zip archive written with libzip: Deflate entries with a fixed date, Zip64
// where an entry needs it. The archive is written straight into the file at
// its path (meant to be a temporary name the caller renames): libzip makes
// no temporary file of its own, which a killed program would leave behind
// where nobody knows of it. The file is created only when close() begins
// writing and removed again when close() fails; dropping the writer
// unclosed leaves the path untouched.
//
// libzip reads the entries' data only while close() writes the archive, in
// the order they were added: a streamed entry's source runs then, and may
// rely on the entries before it having been read in full.

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct zip;

namespace ombrelin::backup {

// The bytes of one streamed entry, produced piece by piece.
class EntrySource {
 public:
  virtual ~EntrySource() = default;
  // Called before the first piece (again if libzip reads the entry anew).
  virtual void open() = 0;
  // Appends the next piece to `out`; false, appending nothing, at the end.
  virtual bool next(std::string& out) = 0;
};

class ZipWriter {
 public:
  // Opens a new archive that close() writes into `path` (created, or
  // truncated).
  explicit ZipWriter(const std::filesystem::path& path);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds an entry compressed with Deflate at level 6, dated 1980-01-01 00:00,
  // whose bytes come from `source` while the archive is written. Its size
  // is unknown until then, so its local header carries the Zip64 sizes.
  void add(std::string_view name, std::unique_ptr<EntrySource> source);
  // Writes the archive. What a source threw comes out unchanged; otherwise
  // Io for file-system failures, Zip for the rest.
  void close();

 private:
  struct Discard {
    void operator()(zip* archive) const;
  };
  struct Streamed;
  struct FileTarget;

  void set_entry_format(unsigned long long index);

  // The first failure of a source, kept until close() reports it.
  std::exception_ptr source_failure_;
  std::unique_ptr<zip, Discard> archive_;
};

}  // namespace ombrelin::backup
