#pragma once
// One owner of the data folder at a time: an exclusive lock on a file inside
// it, held by the process that opened the data for as long as it runs. The
// owner notes which program it is, so a later opener can say who is in the
// way (and the desktop program knows when to ask the owner to show itself).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ombrelin {

// What an owner notes about itself: the program's name.
inline constexpr std::string_view kDesktopHolder = "ombrelin-offline";
inline constexpr std::string_view kDriverHolder = "ombrelinctl";

class DataFolderLock {
 public:
  // Takes the lock and notes `holder` with this process's id; answers none
  // when another process holds it. Throws AppError::Io when the lock file
  // cannot be opened.
  static std::optional<DataFolderLock> try_take(const std::filesystem::path& folder, std::string_view holder);
  // try_take, refusing with in_use_error when another process holds it.
  static DataFolderLock take(const std::filesystem::path& folder, std::string_view holder);

  // The program the current owner noted ("" when none is noted).
  static std::string holder_of(const std::filesystem::path& folder);
  // "The data folder ... is in use by ...": a second opener's refusal.
  static AppError in_use_error(const std::filesystem::path& folder);

  static std::filesystem::path lock_file(const std::filesystem::path& folder);

  DataFolderLock(DataFolderLock&& other) noexcept;
  DataFolderLock& operator=(DataFolderLock&& other) noexcept;
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;
  // Closing the file releases the lock; the file stays, so every owner
  // locks the same one.
  ~DataFolderLock();

  const std::filesystem::path& folder() const { return folder_; }

 private:
  DataFolderLock(int fd, std::filesystem::path folder) : fd_(fd), folder_(std::move(folder)) {}
  int fd_ = -1;
  std::filesystem::path folder_;
};

}  // namespace ombrelin
