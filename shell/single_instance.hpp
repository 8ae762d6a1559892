#pragma once
// One running program per user: a lock file and a Unix-domain socket in the
// data folder. A later launch only sends one fixed word over the socket,
// which makes the running program show its main window; nothing received is
// ever executed.

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace ombrelin::shell {

inline constexpr std::string_view kShowRequest = "show\n";

class SingleInstance {
 public:
  // Claims the lock in `folder` and listens for later launches, whose show
  // requests call `on_show` on the main loop. When another process holds the
  // lock, sends it the show request instead and answers nullptr. Throws
  // AppError when neither works.
  static std::unique_ptr<SingleInstance> claim(const std::filesystem::path& folder, std::function<void()> on_show);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  static std::filesystem::path lock_file(const std::filesystem::path& folder);
  static std::filesystem::path socket_file(const std::filesystem::path& folder);

 private:
  struct Listener;
  SingleInstance(int lock_fd, std::filesystem::path socket, std::unique_ptr<Listener> listener);

  int lock_fd_;
  std::filesystem::path socket_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace ombrelin::shell
