#include "gateway/server.hpp"

#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <vector>

#include "core/clock.hpp"

namespace ombrelin::gateway {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;
using tcp = asio::ip::tcp;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// After a refusal, how long (and how much) the client's unread request is
// read away so that it receives the reply rather than a reset.
constexpr std::chrono::seconds kLingerTime{2};
constexpr std::size_t kLingerBytes = 4 * kMaxBodyBytes;

http::response<http::string_body> make_response(unsigned status, std::string body, bool plain_text, unsigned version,
                                                bool keep_alive) {
  http::response<http::string_body> response{static_cast<http::status>(status), version};
  response.set(http::field::date, format_http_date(std::chrono::system_clock::now()));
  if (plain_text) response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.body() = std::move(body);
  response.keep_alive(keep_alive);
  response.prepare_payload();
  return response;
}

bool is_http_error(const error_code& ec) {
  return ec.category() == make_error_code(http::error::end_of_stream).category();
}

// The peer went away or fell silent: there is nobody to answer.
bool is_disconnect(const error_code& ec) {
  return !is_http_error(ec) || ec == http::error::end_of_stream || ec == http::error::partial_message;
}

// "chunked" is the one transfer coding the parser undoes; with any other
// (or a list) the body would go unread and be taken for the next request.
bool has_readable_transfer_coding(const http::fields& head) {
  const auto [first, last] = head.equal_range(http::field::transfer_encoding);
  if (first == last) return true;
  return std::next(first) == last && beast::iequals(first->value(), "chunked");
}

bool is_transient_accept_error(const error_code& ec) {
  return ec == asio::error::connection_aborted || ec == asio::error::no_descriptors ||
         ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
         ec == make_error_code(boost::system::errc::too_many_files_open_in_system);
}

}  // namespace

struct Server::Connection {
  Connection(tcp::socket socket, uint64_t id, std::string peer_ip, bool terminal)
      : stream(std::move(socket)), id(id), peer_ip(std::move(peer_ip)), terminal(terminal) {}
  beast::tcp_stream stream;
  uint64_t id;
  std::string peer_ip;
  // From an address an accepted terminal is bound to.
  bool terminal;
  // The head of a request of it has been read; written on the connection's
  // strand, read by the accept loop too.
  std::atomic<bool> heard = false;
  // Waiting for the start of the next request; written on the connection's
  // strand, read by the accept loop too.
  std::atomic<bool> idle = false;
  // Its slot went to a newcomer: it ends once no request of it is under way.
  // Set under the server's mutex.
  std::atomic<bool> evicted = false;
  // Receiving a request body, since when and how much of it so far; written
  // on the connection's strand, read by the accept loop too.
  std::atomic<bool> reading_body = false;
  std::atomic<std::chrono::steady_clock::rep> body_started{0};
  std::atomic<std::size_t> body_bytes = 0;

  // A body coming in slower than any terminal sends one, once it had its
  // first second: it holds a slot as uselessly as an idle connection.
  bool trickling(std::chrono::steady_clock::time_point now) const {
    if (!reading_body) return false;
    const auto elapsed = now - std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(body_started));
    if (elapsed < std::chrono::seconds(1)) return false;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return body_bytes * 1000 < kSlowBodyBytesPerSecond * static_cast<std::size_t>(ms);
  }
};

Server::Server(asio::any_io_executor network, tcp::acceptor acceptor, RequestHandler handler, ServerOptions options)
    : network_(std::move(network)),
      acceptor_(std::move(acceptor)),
      handler_(std::move(handler)),
      drained_(acceptor_.get_executor()),
      options_(std::move(options)) {}

bool Server::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

std::chrono::steady_clock::time_point Server::now() const {
  return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

void Server::stop() {
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    for (auto& [id, weak] : connections_) {
      if (auto connection = weak.lock()) open.push_back(std::move(connection));
    }
  }
  asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
    error_code ignored;
    self->acceptor_.close(ignored);
    self->drained_.cancel();
  });
  // A connection waiting for its next request is closed now; one whose
  // request is in progress finishes it and then closes.
  for (auto& connection : open) {
    asio::post(connection->stream.get_executor(), [connection] {
      if (connection->idle) connection->stream.cancel();
    });
  }
}

void Server::release_slot(const Connection& connection) {
  --in_use_;
  if (!connection.terminal) --in_use_by_others_;
  if (auto it = per_address_.find(connection.peer_ip); it != per_address_.end() && --it->second == 0) {
    per_address_.erase(it);
  }
}

bool Server::take_slot(const std::string& peer_ip, bool terminal) {
  if (auto it = per_address_.find(peer_ip); it != per_address_.end() && it->second >= kMaxConnectionsPerAddress) {
    return false;
  }
  const bool short_of_slots = in_use_ >= kMaxConnections ||
                              (!terminal && in_use_by_others_ >= kMaxConnections - kSlotsKeptForTerminals);
  if (short_of_slots) {
    // Oldest first; one that has sent nothing yet only when no other can
    // go: under a stream of newcomers it would lose its slot before its
    // request is read.
    std::shared_ptr<Connection> victim;
    std::shared_ptr<Connection> unheard;
    const auto at = now();
    for (auto& [id, weak] : connections_) {
      auto connection = weak.lock();
      if (!connection || connection->terminal || connection->evicted) continue;
      if (connection->trickling(at) || (connection->idle && connection->heard)) {
        victim = std::move(connection);
        break;
      }
      if (!unheard && connection->idle) unheard = std::move(connection);
    }
    if (!victim) victim = std::move(unheard);
    if (!victim) return false;
    victim->evicted = true;
    release_slot(*victim);
    asio::post(victim->stream.get_executor(), [victim] {
      if (victim->idle || victim->reading_body) victim->stream.cancel();
    });
  }
  ++in_use_;
  if (!terminal) ++in_use_by_others_;
  ++per_address_[peer_ip];
  return true;
}

void Server::forget(const Connection& connection) {
  std::lock_guard lock(mutex_);
  connections_.erase(connection.id);
  if (!connection.evicted) release_slot(connection);
  if (connections_.empty()) {
    asio::post(acceptor_.get_executor(), [self = shared_from_this()] { self->drained_.cancel(); });
  }
}

asio::awaitable<error_code> Server::serve() {
  auto self = shared_from_this();
  error_code failure;
  while (!stopping()) {
    asio::any_io_executor strand = asio::make_strand(network_);
    auto [ec, socket] = co_await acceptor_.async_accept(strand, kTuple);
    if (ec) {
      if (stopping()) break;
      if (is_transient_accept_error(ec)) {
        asio::steady_timer pause(acceptor_.get_executor(), std::chrono::milliseconds(100));
        co_await pause.async_wait(kTuple);
        continue;
      }
      failure = ec;
      break;
    }
    error_code endpoint_error;
    const auto peer = socket.remote_endpoint(endpoint_error);
    std::string peer_ip = endpoint_error ? std::string() : peer.address().to_string();
    const bool terminal = !peer_ip.empty() && options_.is_terminal_address && options_.is_terminal_address(peer_ip);
    std::shared_ptr<Connection> connection;
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || !take_slot(peer_ip, terminal)) {
        error_code ignored;
        socket.close(ignored);
        continue;
      }
      const uint64_t id = next_id_++;
      connection = std::make_shared<Connection>(std::move(socket), id, std::move(peer_ip), terminal);
      connections_.emplace(id, connection);
    }
    asio::co_spawn(connection->stream.get_executor(), run_connection(connection), asio::detached);
  }
  stop();
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (connections_.empty()) break;
    }
    drained_.expires_at(asio::steady_timer::time_point::max());
    co_await drained_.async_wait(kTuple);
  }
  co_return failure;
}

asio::awaitable<void> Server::run_connection(std::shared_ptr<Connection> c) {
  auto self = shared_from_this();
  // After the last answer, what the client still sends is read away for a
  // short while, so that it receives the answer rather than a reset. Such a
  // connection holds its slot no better than an idle one.
  auto linger = [&c]() -> asio::awaitable<void> {
    error_code ignored;
    c->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    c->stream.expires_after(kLingerTime);
    c->idle = true;
    if (c->evicted) co_return;
    std::array<char, 16384> sink{};
    std::size_t total = 0;
    while (total < kLingerBytes) {
      auto [read_error, n] = co_await c->stream.async_read_some(asio::buffer(sink), kTuple);
      if (read_error) break;
      total += n;
    }
  };
  // Answers a request that cannot be read and ends the connection.
  auto refuse = [&c, &linger](unsigned status, std::string text, unsigned version) -> asio::awaitable<void> {
    auto response = make_response(status, text, !text.empty(), version, false);
    c->stream.expires_after(kWriteTimeout);
    auto [write_error, written] = co_await http::async_write(c->stream, response, kTuple);
    if (write_error) co_return;
    co_await linger();
  };

  try {
    beast::flat_buffer buffer;
    while (!stopping() && !c->evicted) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(kMaxBodyBytes);
      c->stream.expires_after(options_.head_timeout);
      c->idle = true;
      // Evicted between the check above and now: the cancel found it busy.
      if (c->evicted) break;
      auto [header_error, header_bytes] = co_await http::async_read_header(c->stream, buffer, parser, kTuple);
      c->idle = false;
      c->heard = true;
      if (header_error) {
        if (header_error == http::error::body_limit) {
          co_await refuse(413, "Failed to buffer the request body: length limit exceeded", parser.get().version());
        } else if (!is_disconnect(header_error)) {
          co_await refuse(400, "", 11);
        }
        break;
      }
      if (!has_readable_transfer_coding(parser.get())) {
        co_await refuse(400, "Failed to buffer the request body: unsupported transfer coding", parser.get().version());
        break;
      }
      const auto& head = parser.get();
      if (options_.reads_body && !options_.reads_body(head.method_string(), head.target(), c->peer_ip)) {
        // Answered from its line and headers; a body it announced is never
        // read, so the connection ends with this answer.
        const bool body_follows = !parser.is_done();
        GatewayRequest gateway_request{std::string(head.method_string()), std::string(head.target()), c->peer_ip,
                                       std::string(), false};
        GatewayReply reply = co_await handler_(gateway_request);
        auto response = make_response(reply.status, std::move(reply.body), reply.plain_text, head.version(),
                                      head.keep_alive() && !body_follows && !stopping() && !c->evicted);
        c->stream.expires_after(kWriteTimeout);
        auto [write_error, written] = co_await http::async_write(c->stream, response, kTuple);
        if (write_error) break;
        if (body_follows) co_await linger();
        if (!response.keep_alive()) break;
        continue;
      }
      if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
        http::response<http::empty_body> go_on{http::status::continue_, parser.get().version()};
        c->stream.expires_after(kWriteTimeout);
        auto [continue_error, continue_bytes] = co_await http::async_write(c->stream, go_on, kTuple);
        if (continue_error) break;
      }
      c->stream.expires_after(options_.body_timeout);
      c->body_bytes = 0;
      c->body_started = now().time_since_epoch().count();
      c->reading_body = true;
      error_code body_error;
      // Piece by piece, so that the accept loop sees how fast it comes.
      while (!parser.is_done() && !body_error && !c->evicted) {
        auto [read_error, n] = co_await http::async_read_some(c->stream, buffer, parser, kTuple);
        body_error = read_error;
        c->body_bytes += n;
      }
      c->reading_body = false;
      if (!body_error && !parser.is_done()) break;  // evicted while it trickled
      if (body_error) {
        if (body_error == http::error::body_limit) {
          co_await refuse(413, "Failed to buffer the request body: length limit exceeded", parser.get().version());
        } else if (!is_disconnect(body_error)) {
          co_await refuse(400, "Failed to buffer the request body: " + body_error.message(), parser.get().version());
        }
        break;
      }

      auto request = parser.release();
      GatewayRequest gateway_request{std::string(request.method_string()), std::string(request.target()), c->peer_ip,
                                     std::move(request.body())};
      GatewayReply reply = co_await handler_(gateway_request);
      auto response = make_response(reply.status, std::move(reply.body), reply.plain_text, request.version(),
                                    request.keep_alive() && !stopping() && !c->evicted);
      c->stream.expires_after(kWriteTimeout);
      auto [write_error, written] = co_await http::async_write(c->stream, response, kTuple);
      if (write_error || !response.keep_alive()) break;
    }
  } catch (const std::exception&) {
    // A broken connection ends here; the server goes on.
  }
  error_code ignored;
  c->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  c->stream.socket().close(ignored);
  forget(*c);
}

}  // namespace ombrelin::gateway
