#pragma once
// The HTTP side of one gateway instance: accepts terminals' connections on a
// bound listener (a few at a time per client address, and slots kept for
// accepted terminals), reads each request with short deadlines for its head
// and its body and a 2 MiB body cap, hands it to the routes and writes the
// reply. Stopping closes the listener and idle connections at once and lets
// the requests in progress finish.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "gateway/http_types.hpp"

namespace ombrelin::gateway {

inline constexpr std::size_t kMaxBodyBytes = 2 * 1024 * 1024;
// A terminal sends a few lines at a time; more connections than this at once
// are not terminals.
inline constexpr std::size_t kMaxConnections = 64;
// One address cannot take the slots of all others.
inline constexpr std::size_t kMaxConnectionsPerAddress = 8;
// Only the addresses of accepted terminals may take these: other hosts can
// never hold every slot. When slots run short, the idle connections of
// other hosts, and theirs that send a body slower than this after its first
// second, are closed to make room, oldest first. A connection whose request
// was answered without its body counts as idle while what it still sends is
// read away. One that has sent nothing yet (as a terminal's, just accepted,
// whose request is on its way) goes only when no other can.
inline constexpr std::size_t kSlotsKeptForTerminals = 16;
inline constexpr std::size_t kSlowBodyBytesPerSecond = 1024;
inline constexpr std::chrono::seconds kWriteTimeout{30};

// Answers one request; the request outlives the answer.
using RequestHandler = std::function<boost::asio::awaitable<GatewayReply>(const GatewayRequest& request)>;

struct ServerOptions {
  // Bounds the wait for a request's line and headers, from the connection's
  // first or idle moment.
  std::chrono::milliseconds head_timeout;
  // Bounds the wait for the body once the head is read.
  std::chrono::milliseconds body_timeout;
  // Whether an address is one an accepted terminal is bound to; called on
  // the server's own strand, so it must not block.
  std::function<bool(const std::string& address)> is_terminal_address;
  // Whether a request's body is to be read, from its method, target and
  // peer address; one left unread is handed over without it, answered, and
  // the connection then closes. Called on the connection's strand, so it
  // must not block. Unset: every body is read.
  std::function<bool(std::string_view method, std::string_view target, const std::string& peer_ip)> reads_body;
  // What a body's pace is measured by. Unset: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

class Server : public std::enable_shared_from_this<Server> {
 public:
  // Connections run on strands of `network`. `acceptor` is bound and
  // listening; its executor is the strand the server's own work runs on.
  Server(boost::asio::any_io_executor network, boost::asio::ip::tcp::acceptor acceptor, RequestHandler handler,
         ServerOptions options);

  // Serves until stop(), then waits for the open connections to end. Answers
  // the error that ended serving, or success after a stop.
  boost::asio::awaitable<boost::system::error_code> serve();

  // From any thread; later calls do nothing.
  void stop();

 private:
  struct Connection;

  boost::asio::awaitable<void> run_connection(std::shared_ptr<Connection> connection);
  bool stopping() const;
  std::chrono::steady_clock::time_point now() const;
  void forget(const Connection& connection);
  // Under the mutex: takes a slot for a new connection, closing an idle one
  // of another host when slots run short. False when none can be had.
  bool take_slot(const std::string& peer_ip, bool terminal);
  void release_slot(const Connection& connection);

  boost::asio::any_io_executor network_;
  boost::asio::ip::tcp::acceptor acceptor_;
  RequestHandler handler_;
  boost::asio::steady_timer drained_;
  ServerOptions options_;

  mutable std::mutex mutex_;
  bool stopping_ = false;
  uint64_t next_id_ = 0;
  // Every connection still running, closed ones included until they end.
  std::map<uint64_t, std::weak_ptr<Connection>> connections_;
  // Slots held: all, by hosts that are not accepted terminals, by address.
  std::size_t in_use_ = 0;
  std::size_t in_use_by_others_ = 0;
  std::map<std::string, std::size_t> per_address_;
};

}  // namespace ombrelin::gateway
