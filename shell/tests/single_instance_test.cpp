/*
 * Tests SingleInstance::claim on a temporary data folder. The first claim returns a value holding
 * a DataFolderLock and listens on the folder's socket file. A later claim, made on another thread,
 * gets an answer from the first and returns an empty optional. The first runs its show callback
 * only while the default GLib main context is iterated, which iterate_until does on the test
 * thread. The tests also cover a leftover socket file, a held lock that never answers, a folder
 * held by the driver, and an ending run that must not remove its successor's socket.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "core/error.hpp"
#include "single_instance.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using ombrelin::DataFolderLock;
using ombrelin::shell::SingleInstance;

namespace {

// Turns the default main loop until `done` or the deadline.
template <class Pred>
bool iterate_until(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  // Returns false once the limit passes with `done` still false; each turn runs one non-blocking
  // iteration and then sleeps 5 ms.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A later launch runs on its own thread: it blocks until the first answers,
// and the first only answers from its main loop.
std::future<bool> launch_again(const fs::path& folder) {
  return std::async(std::launch::async, [folder] {
    // An empty optional means the launch stepped aside for the first, so the future yields true
    // exactly then.
    return !SingleInstance::claim(folder, [] {}).has_value();
  });
}

// Writes `bytes` verbatim on one connection and closes it. A failed ASSERT here returns only from
// this helper.
void send_raw(const fs::path& socket, std::string_view bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // snprintf cuts the path to fit sun_path and always leaves room for its terminator.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

}  // namespace

TEST(SingleInstance, ALaterLaunchAsksTheFirstToShowAndStepsAside) {
  testing_support::TempDir dir;
  int shown = 0;
  auto first = SingleInstance::claim(dir.path(), [&shown] { ++shown; });
  ASSERT_TRUE(first);

  auto second = launch_again(dir.path());
  // The second launch blocks until the first answers, and that answer needs the main loop, so the
  // loop must be pumped here before calling get().
  ASSERT_TRUE(iterate_until([&] { return shown == 1; }));
  EXPECT_TRUE(second.get());

  auto third = launch_again(dir.path());
  ASSERT_TRUE(iterate_until([&] { return shown == 2; }));
  EXPECT_TRUE(third.get());
}

TEST(SingleInstance, OnlyTheFixedWordIsHeard) {
  testing_support::TempDir dir;
  int shown = 0;
  auto first = SingleInstance::claim(dir.path(), [&shown] { ++shown; });
  ASSERT_TRUE(first);
  const fs::path socket = SingleInstance::socket_file(dir.path());
  // Wrong case, a missing or doubled newline, an empty write and arbitrary text must all be
  // ignored.
  for (std::string_view noise : {"rm -rf /\n", "show", "SHOW\n", "show\nshow\n", ""}) {
    send_raw(socket, noise);
  }
  send_raw(socket, "show\n");
  ASSERT_TRUE(iterate_until([&] { return shown > 0; }));
  // Let the noise settle too: it must not have counted.
  iterate_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(shown, 1);
}

TEST(SingleInstance, AStaleSocketIsTakenOverAndTheLockFreedOnExit) {
  testing_support::TempDir dir;
  const fs::path socket = SingleInstance::socket_file(dir.path());
  {
    // A crashed run leaves its socket file behind, with nobody listening.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    // bind creates the socket file; closing without unlinking leaves it behind with no listener.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  ASSERT_TRUE(fs::exists(socket));

  int shown = 0;
  {
    auto first = SingleInstance::claim(dir.path(), [&shown] { ++shown; });
    ASSERT_TRUE(first);
    auto second = launch_again(dir.path());
    ASSERT_TRUE(iterate_until([&] { return shown == 1; }));
    EXPECT_TRUE(second.get());
  }
  // Ending the first run removes the socket file and frees the lock, so the next claim succeeds.
  EXPECT_FALSE(fs::exists(socket));
  auto next = SingleInstance::claim(dir.path(), [] {});
  EXPECT_TRUE(next);
}

TEST(SingleInstance, ALockHolderThatNeverAnswersFailsTheLaterLaunch) {
  testing_support::TempDir dir;
  const int fd = ::open(DataFolderLock::lock_file(dir.path()).c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // Holding the flock without any listener makes the folder look owned by a program that never
  // answers; claim must throw rather than wait forever.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_THROW(SingleInstance::claim(dir.path(), [] {}), ombrelin::AppError);
  ::close(fd);
}

TEST(SingleInstance, TheFirstLaunchOwnsTheDataFolderUntilItEnds) {
  testing_support::TempDir dir;
  {
    auto first = SingleInstance::claim(dir.path(), [] {});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->lock.folder(), dir.path());
    // The lock records which program holds it, so the driver cannot take the folder while the
    // desktop run lives.
    EXPECT_EQ(DataFolderLock::holder_of(dir.path()), ombrelin::kDesktopHolder);
    EXPECT_FALSE(DataFolderLock::try_take(dir.path(), ombrelin::kDriverHolder));
  }
  EXPECT_TRUE(DataFolderLock::try_take(dir.path(), ombrelin::kDriverHolder));
}

TEST(SingleInstance, AFolderHeldByTheDriverRefusesTheLaunchWithoutWaiting) {
  testing_support::TempDir dir;
  auto driver = DataFolderLock::try_take(dir.path(), ombrelin::kDriverHolder);
  ASSERT_TRUE(driver);
  // Something listens where a desktop program would: a launch that asked it
  // to show itself would get through at once instead of being refused.
  const fs::path socket_path = SingleInstance::socket_file(dir.path());
  // Non-blocking, so accept below fails at once when no connection is pending instead of hanging
  // the test.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zeroed address keeps the last byte of sun_path as the terminator, because copy writes at
  // most one byte fewer.
  socket_path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  const auto started = std::chrono::steady_clock::now();
  try {
    SingleInstance::claim(dir.path(), [] {});
    FAIL() << "the launch was not refused";
  } catch (const ombrelin::AppError& e) {
    // The process number is this test's own, because the driver lock above was taken by this
    // process.
    EXPECT_EQ(e.display(), "The data folder " + dir.path().string() + " is already in use by ombrelinctl (process " +
                               std::to_string(::getpid()) +
                               "). Only one program can use it at a time; close the other one first.");
  }
  // Only a guard against a hang: the launch never knocked.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  // A failed accept proves nothing connected to the listener, so claim refused the launch without
  // knocking.
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "the refused launch asked the driver to show itself";
  ::close(listener);
}

TEST(SingleInstance, AnEndingRunLeavesTheNextOwnersSocketInPlace) {
  testing_support::TempDir dir;
  auto first = SingleInstance::claim(dir.path(), [] {});
  ASSERT_TRUE(first);
  // The first gives up the folder before its listener is gone, and a new
  // launch takes over in between.
  { DataFolderLock released = std::move(first->lock); }
  int shown = 0;
  auto second = SingleInstance::claim(dir.path(), [&shown] { ++shown; });
  ASSERT_TRUE(second);
  // Destroying the first run now must leave the socket file that belongs to second in place.
  first.reset();
  ASSERT_TRUE(fs::exists(SingleInstance::socket_file(dir.path())));
  auto third = launch_again(dir.path());
  ASSERT_TRUE(iterate_until([&] { return shown == 1; }));
  EXPECT_TRUE(third.get());
}
