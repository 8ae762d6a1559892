#pragma once
// One running program per data folder. The desktop program holds the data
// folder's lock and listens on a Unix-domain socket beside it. A later launch
// only sends one fixed word over the socket, which makes the running program
// show its main window; nothing received is ever executed. When the folder
// is held by another program (the headless driver), a launch is refused.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/types.h>

#include "app/data_folder_lock.hpp"

namespace ombrelin::shell {

inline constexpr std::string_view kShowRequest = "show\n";

class SingleInstance {
 public:
  // The first launch: the data folder, locked, and the listener for later
  // launches.
  struct Claim {
    DataFolderLock lock;
    std::unique_ptr<SingleInstance> instance;
  };

  // Takes the data folder's lock in `folder` and listens for later launches,
  // whose show requests call `on_show` on the main loop. When the desktop
  // program already holds the lock, sends it the show request instead and
  // answers none. Throws AppError (the folder-in-use refusal) when another
  // program holds it or the holder does not answer, and when neither works.
  static std::optional<Claim> claim(const std::filesystem::path& folder, std::function<void()> on_show);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  static std::filesystem::path socket_file(const std::filesystem::path& folder);

 private:
  struct Listener;
  SingleInstance(std::filesystem::path socket, std::unique_ptr<Listener> listener);

  std::filesystem::path socket_;
  // The socket file this instance made: at exit only that one is removed,
  // never a later launch's.
  dev_t socket_device_ = 0;
  ino_t socket_inode_ = 0;
  std::unique_ptr<Listener> listener_;
};

}  // namespace ombrelin::shell
