#pragma once
// A fingerprint terminal as the tests' peer of the gateway, written from the
// push protocol alone: plain sockets, its own HTTP writing and reading, one
// request per connection ("Connection: close"), and a log buffer that it
// sends again until the gateway answers "OK".

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/hang_guard.hpp"

namespace testing_support {

struct HttpReply {
  bool answered = false;  // false: the connection ended without a reply
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string raw;  // every byte the server sent
};

// Sends the pieces one after another on a fresh loopback connection (with a
// short pause between them, so they arrive apart), then reads until the
// server closes. `source` is the client's own loopback address (127.x.y.z),
// the system's choice when empty. `patience` bounds each send and each read:
// past it the exchange ends unanswered.
inline constexpr std::chrono::seconds kTerminalPatience = std::chrono::duration_cast<std::chrono::seconds>(kHangGuard);
HttpReply raw_exchange(uint16_t port, const std::vector<std::string>& pieces, const std::string& source = "",
                       std::chrono::seconds patience = kTerminalPatience);

// A request in the terminal's manner. `body_pieces` > 1 sends the body in
// that many parts.
HttpReply terminal_request(uint16_t port, const std::string& method, const std::string& target,
                           const std::string& body = "", int body_pieces = 1, const std::string& source = "",
                           std::chrono::seconds patience = kTerminalPatience);

// A TCP connection to the gateway on loopback, from a chosen loopback source
// address, for tests that keep a connection open or send it slowly.
class ClientSocket {
 public:
  explicit ClientSocket(uint16_t port, const std::string& source = "");
  ~ClientSocket();
  ClientSocket(const ClientSocket&) = delete;
  ClientSocket& operator=(const ClientSocket&) = delete;

  bool connected() const { return connected_; }
  // False once the peer has closed or reset the connection.
  bool send_text(const std::string& text);
  // Everything until the peer closes (or the receive time-out).
  std::string read_to_end();
  // The next reply on a connection that stays open: its head and as much
  // body as it announces (not answered when the peer closes first).
  HttpReply read_reply();
  // Whether the peer has closed the connection by now, without waiting;
  // what it sent before and nobody read is discarded.
  bool closed_by_peer();

 private:
  int fd_;
  bool connected_ = false;
};

class TerminalSimulator {
 public:
  struct Options {
    bool aspx = false;                   // paths with ".aspx", as some firmware sends
    bool crlf = false;                   // CRLF line ends in the log body
    bool trailing_tabs = false;          // empty fields after the last one
    bool lower_case_serial_key = false;  // "sn=" in place of "SN="
    int body_pieces = 1;
    std::string source_address{};  // the terminal's loopback address; the system's choice when empty
    // How long it waits for the gateway. A test that does not look at how
    // long an answer takes sets a hang guard here, far past any load.
    std::chrono::seconds patience = kTerminalPatience;
  };

  TerminalSimulator(uint16_t port, std::string serial) : TerminalSimulator(port, std::move(serial), Options{}) {}
  TerminalSimulator(uint16_t port, std::string serial, Options options);

  HttpReply handshake();
  // Keeps a punch for the next upload: user number, "YYYY-MM-DD HH:MM:SS".
  void punch(const std::string& user, const std::string& time);
  // Sends every kept punch; they stay kept unless the gateway answers "OK".
  HttpReply upload();
  std::size_t kept() const { return kept_.size(); }
  // Sends a body for another table, e.g. OPERLOG.
  HttpReply upload_table(const std::string& table, const std::string& body);
  HttpReply poll();
  HttpReply report(const std::string& body);

  // The log body as this terminal writes it.
  std::string log_body() const;

 private:
  std::string path(const std::string& name) const;
  std::string serial_query() const;

  uint16_t port_;
  std::string serial_;
  Options options_;
  std::vector<std::pair<std::string, std::string>> kept_;
};

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
uint16_t free_loopback_port();

}  // namespace testing_support
