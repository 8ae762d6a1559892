/*
 * Keeps one desktop program per data folder. The first launch takes the folder lock, replaces any
 * leftover socket file and listens on it; each connection gets an Incoming record and an
 * asynchronous read of at most 16 bytes. on_show runs only when those bytes are exactly
 * kShowRequest. A later launch fails to take the lock, then connects and writes the request,
 * retrying until kConnectPatience runs out. Pending reads hold only a weak_ptr to the callback, so
 * one that completes after the listener is gone calls nothing.
 */
#include "single_instance.hpp"

#include <chrono>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "core/error.hpp"

namespace fs = std::filesystem;

namespace ombrelin::shell {
namespace {

// How long a later launch keeps trying while the first one is still
// between taking the lock and listening.
constexpr auto kConnectPatience = std::chrono::seconds(5);
constexpr auto kConnectRetry = std::chrono::milliseconds(100);

// Copies the message out and frees the error; a null error gives "unknown error".
std::string take_error(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

void check_socket_path(const fs::path& socket) {
  // sun_path also needs room for the terminating NUL, so the path must be shorter than the array.
  if (socket.string().size() >= sizeof(sockaddr_un{}.sun_path)) {
    throw AppError::shell("the data folder's path is too long for the instance socket: " + socket.string());
  }
}

// One connection of a later launch: read what it says (at most a few bytes),
// then drop it.
struct Incoming {
  GSocketConnection* connection;
  std::weak_ptr<std::function<void()>> on_show;
  // read_all completes once 16 bytes arrive or the sender closes, so the 5-byte request matches
  // only because send_show_request closes after writing; longer messages never compare equal.
  char buffer[16];
};

// Reads cancelled by the listener's destructor fail and call nothing. Either way the connection is
// closed and the reference from on_incoming dropped.
void incoming_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Incoming> incoming(static_cast<Incoming*>(data));
  gsize read = 0;
  GError* error = nullptr;
  if (g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &read, &error) &&
      std::string_view(incoming->buffer, read) == kShowRequest) {
    if (auto on_show = incoming->on_show.lock()) (*on_show)();
  }
  if (error) g_error_free(error);
  g_io_stream_close(G_IO_STREAM(incoming->connection), nullptr, nullptr);
  g_object_unref(incoming->connection);
}

// True only when both the connect and the full write succeed; with no socket file or nobody
// listening it answers false, and claim retries.
bool send_show_request(const fs::path& socket) {
  GSocketAddress* address = g_unix_socket_address_new(socket.c_str());
  GSocketClient* client = g_socket_client_new();
  GError* error = nullptr;
  GSocketConnection* connection = g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, &error);
  bool sent = false;
  if (connection) {
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    sent = g_output_stream_write_all(out, kShowRequest.data(), kShowRequest.size(), nullptr, nullptr, &error);
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    g_object_unref(connection);
  }
  if (error) g_error_free(error);
  g_object_unref(client);
  g_object_unref(address);
  return sent;
}

}  // namespace

struct SingleInstance::Listener {
  GSocketService* service = nullptr;
  GCancellable* cancellable = g_cancellable_new();
  std::shared_ptr<std::function<void()>> on_show;

  // Cancelling first makes pending reads complete with an error, so their records free themselves;
  // the service is stopped and closed before its last reference goes.
  ~Listener() {
    g_cancellable_cancel(cancellable);
    if (service) {
      g_socket_service_stop(service);
      g_socket_listener_close(G_SOCKET_LISTENER(service));
      g_object_unref(service);
    }
    g_object_unref(cancellable);
  }

  // The extra reference keeps the connection open until incoming_read. self stays valid because
  // the service is stopped in ~Listener, before the Listener is freed.
  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    auto* self = static_cast<Listener*>(data);
    auto* incoming = new Incoming{G_SOCKET_CONNECTION(g_object_ref(connection)), self->on_show, {}};
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
    g_input_stream_read_all_async(in, incoming->buffer, sizeof incoming->buffer, G_PRIORITY_DEFAULT,
                                  self->cancellable, incoming_read, incoming);
    return TRUE;
  }
};

fs::path SingleInstance::socket_file(const fs::path& folder) { return folder / "instance.sock"; }

std::optional<SingleInstance::Claim> SingleInstance::claim(const fs::path& folder, std::function<void()> on_show) {
  const fs::path socket = socket_file(folder);
  check_socket_path(socket);

  auto lock = DataFolderLock::try_take(folder, kDesktopHolder);
  if (!lock) {
    // The driver never listens: waiting for it to answer would only delay
    // the refusal.
    if (DataFolderLock::holder_of(folder) == kDriverHolder) throw DataFolderLock::in_use_error(folder);
    // The desktop program holds the lock: it is running, maybe still
    // starting.
    const auto give_up = std::chrono::steady_clock::now() + kConnectPatience;
    // The first launch may hold the lock before it listens, so a failed send is retried every 100
    // ms; this blocks the caller for up to five seconds.
    while (!send_show_request(socket)) {
      if (std::chrono::steady_clock::now() >= give_up) throw DataFolderLock::in_use_error(folder);
      std::this_thread::sleep_for(kConnectRetry);
    }
    return std::nullopt;
  }

  // We hold the lock, so a socket file left behind is stale: take it over.
  ::unlink(socket.c_str());
  auto listener = std::make_unique<Listener>();
  listener->on_show = std::make_shared<std::function<void()>>(std::move(on_show));
  listener->service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(socket.c_str());
  GError* error = nullptr;
  const gboolean listening = g_socket_listener_add_address(G_SOCKET_LISTENER(listener->service), address,
                                                           G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT,
                                                           nullptr, nullptr, &error);
  g_object_unref(address);
  if (!listening) throw AppError::shell("cannot listen on " + socket.string() + ": " + take_error(error));
  ::chmod(socket.c_str(), 0600);
  g_signal_connect(listener->service, "incoming", G_CALLBACK(Listener::on_incoming), listener.get());
  g_socket_service_start(listener->service);
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<SingleInstance> instance(new SingleInstance(socket, std::move(listener)));
  return Claim{std::move(*lock), std::move(instance)};
}

SingleInstance::SingleInstance(fs::path socket, std::unique_ptr<Listener> listener)
    : socket_(std::move(socket)), listener_(std::move(listener)) {
  // Records which file was just bound, to recognise it at exit.
  struct stat made {};
  if (::lstat(socket_.c_str(), &made) == 0) {
    socket_device_ = made.st_dev;
    socket_inode_ = made.st_ino;
  }
}

SingleInstance::~SingleInstance() {
  // The listener goes first, so no connection arrives while the file is checked and removed.
  listener_.reset();
  // Whoever holds the lock next replaces the file; by now that may already
  // have happened, and its socket must stay.
  struct stat now {};
  if (::lstat(socket_.c_str(), &now) == 0 && now.st_dev == socket_device_ && now.st_ino == socket_inode_) {
    ::unlink(socket_.c_str());
  }
}

}  // namespace ombrelin::shell
