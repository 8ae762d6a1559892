#pragma once
// A zip archive written with libzip: Deflate entries with a fixed date. The
// archive appears at its path only when close() succeeds (libzip writes a
// temporary file beside it and renames it); dropping the writer unclosed
// leaves the path untouched.

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct zip;

namespace ombrelin::backup {

class ZipWriter {
 public:
  // Opens a new archive that will replace whatever lies at `path`.
  explicit ZipWriter(const std::filesystem::path& path);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds an entry compressed with Deflate at level 6, dated 1980-01-01 00:00.
  void add(std::string_view name, std::string data);
  // Writes the archive. Io for file-system failures, Zip for the rest.
  void close();

 private:
  struct Discard {
    void operator()(zip* archive) const;
  };
  std::unique_ptr<zip, Discard> archive_;
  // libzip reads the entry data only when the archive is closed.
  std::deque<std::string> contents_;
};

}  // namespace ombrelin::backup
