/*
 * Acts as the gateway's TCP peer on loopback. raw_exchange opens one connection per call, writes
 * the pieces with pauses, reads until the server closes and hands the bytes to parse_reply.
 * terminal_request builds the request head and splits the body into pieces for it.
 * TerminalSimulator builds its paths and query strings from its Options and keeps punches in kept_
 * until an upload is answered 200 "OK". ClientSocket holds one connection open for tests that pace
 * it themselves. free_loopback_port draws random bindable ports below the kernel's ephemeral range
 * under a mutex.
 */
#include "support/terminal_simulator.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "support/hang_guard.hpp"

namespace testing_support {
namespace {

// How long the terminal waits on its socket for the gateway: only against a
// hang, as a loaded machine may take long over an upload.
constexpr time_t kPatience = std::chrono::duration_cast<std::chrono::seconds>(kHangGuard).count();

// Owning the descriptor here means every return and every throw in raw_exchange and bindable
// closes it.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (fd_ < 0) throw std::runtime_error("socket() failed");
  }
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Connects to the gateway's loopback port from `source` (any 127.x.y.z is a
// local address on Linux).
bool connect_from(int fd, uint16_t port, const std::string& source) {
  // Binding before connect fixes the source address, and port 0 leaves the port to the kernel. A
  // source that does not parse throws, while a failed bind only answers false.
  if (!source.empty()) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1) throw std::runtime_error("bad source address");
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
  }
  auto address = loopback(port);
  return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Answers a reply with answered false when no blank line ends the head, or when the status line
// does not start with "HTTP/1." or is under 12 characters. raw always holds every byte received.
HttpReply parse_reply(const std::string& data) {
  HttpReply reply;
  reply.raw = data;
  const auto head_end = data.find("\r\n\r\n");
  if (head_end == std::string::npos) return reply;
  std::string head = data.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  const std::string status_line = head.substr(0, line_end);
  // "HTTP/1.1 200 OK"
  if (status_line.rfind("HTTP/1.", 0) != 0 || status_line.size() < 12) return reply;
  // The status digits sit at offsets 9 to 11, so "HTTP/1.1 200 OK" gives 200.
  reply.status = std::stoi(status_line.substr(9, 3));
  // Each pass takes the text between one CRLF and the next. The last header has no CRLF after it,
  // because head stops before the blank line. Names are lower-cased, leading spaces are cut from
  // values, and a repeated header keeps its last value.
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    reply.headers[lower(line.substr(0, colon))] = value;
  }
  std::string body = data.substr(head_end + 4);
  if (auto it = reply.headers.find("content-length"); it != reply.headers.end()) {
    // The body is cut to content-length. Without that header, everything after the head stays, and
    // a body shorter than announced stays as it is.
    body = body.substr(0, std::stoul(it->second));
  }
  reply.body = body;
  reply.answered = true;
  return reply;
}

}  // namespace

HttpReply raw_exchange(uint16_t port, const std::vector<std::string>& pieces, const std::string& source,
                       std::chrono::seconds patience) {
  Socket socket;
  // These time-outs make a blocked send or recv fail after patience seconds, so a hung gateway
  // ends the exchange unanswered instead of hanging the test.
  timeval timeout{static_cast<time_t>(patience.count()), 0};
  setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  int one = 1;
  // TCP_NODELAY sends each piece at once, so Nagle's algorithm does not merge it with the next
  // one.
  setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A default HttpReply has answered false.
  if (!connect_from(socket.fd(), port, source)) return {};
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // The 15 ms pause keeps pieces apart on the wire.
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(15));
    std::size_t sent = 0;
    while (sent < pieces[i].size()) {
      const ssize_t n = ::send(socket.fd(), pieces[i].data() + sent, pieces[i].size() - sent, MSG_NOSIGNAL);
      // A failed send gives up the rest of this piece, but the loop still tries later pieces and
      // then reads.
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }
  std::string data;
  char buffer[8192];
  // With "Connection: close", the server closing the connection marks the end of the reply. An
  // error or time-out also ends the read with what has arrived.
  for (;;) {
    const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return parse_reply(data);
}

HttpReply terminal_request(uint16_t port, const std::string& method, const std::string& target, const std::string& body,
                           int body_pieces, const std::string& source, std::chrono::seconds patience) {
  std::string head = method + " " + target + " HTTP/1.1\r\n";
  head += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  head += "User-Agent: SimTerminal/2.4.1 (test peer)\r\n";
  head += "Accept: */*\r\n";
  head += "Connection: close\r\n";
  // Only POST requests announce a content type and length.
  if (method == "POST") {
    head += "Content-Type: text/plain\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  head += "\r\n";
  std::vector<std::string> pieces{head};
  // A body_pieces value below 1 counts as 1.
  const std::size_t parts = static_cast<std::size_t>(std::max(body_pieces, 1));
  // step is the rounded-up share. For example, 10 bytes in 3 parts gives step 4 and pieces of 4, 4
  // and 2, while 9 bytes in 4 parts gives only three pieces of 3. An empty body adds no pieces,
  // because the loop never runs.
  const std::size_t step = body.empty() ? 0 : (body.size() + parts - 1) / parts;
  for (std::size_t at = 0; at < body.size(); at += step) pieces.push_back(body.substr(at, step));
  return raw_exchange(port, pieces, source, patience);
}

// Only a receive time-out is set. connected_ stays false when connect fails, and the descriptor is
// still closed by the destructor.
ClientSocket::ClientSocket(uint16_t port, const std::string& source) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  if (fd_ < 0) throw std::runtime_error("socket() failed");
  timeval timeout{kPatience, 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  connected_ = connect_from(fd_, port, source);
}

ClientSocket::~ClientSocket() { ::close(fd_); }

bool ClientSocket::send_text(const std::string& text) {
  // True only when one send call takes the whole text. MSG_NOSIGNAL turns a closed peer into an
  // error instead of SIGPIPE.
  return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

std::string ClientSocket::read_to_end() {
  std::string data;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    // Ends on close, error or the receive time-out, answering what arrived so far.
    if (n <= 0) return data;
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

// Parses the head alone to learn content-length, then keeps reading until that much body has
// arrived. Bytes past the announced body are dropped with this call. A close or time-out first
// answers an unanswered reply.
HttpReply ClientSocket::read_reply() {
  std::string data;
  char buffer[4096];
  for (;;) {
    const auto head_end = data.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      const HttpReply head = parse_reply(data.substr(0, head_end + 4));
      const auto length = head.headers.find("content-length");
      const std::size_t body = length == head.headers.end() ? 0 : std::stoul(length->second);
      if (data.size() >= head_end + 4 + body) return parse_reply(data);
    }
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

// MSG_DONTWAIT drains without blocking. 0 means an orderly close, EAGAIN or EWOULDBLOCK mean still
// open with nothing pending, and any other error, such as a reset, counts as closed.
bool ClientSocket::closed_by_peer() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

TerminalSimulator::TerminalSimulator(uint16_t port, std::string serial, Options options)
    : port_(port), serial_(std::move(serial)), options_(options) {}

std::string TerminalSimulator::path(const std::string& name) const {
  // For example, "cdata" becomes "/iclock/cdata", or "/iclock/cdata.aspx" with aspx set.
  return "/iclock/" + name + (options_.aspx ? ".aspx" : "");
}

std::string TerminalSimulator::serial_query() const {
  return (options_.lower_case_serial_key ? "sn=" : "SN=") + serial_;
}

HttpReply TerminalSimulator::handshake() {
  return terminal_request(port_, "GET", path("cdata") + "?" + serial_query() + "&options=all&pushver=2.4.1&language=69",
                          "", 1, options_.source_address, options_.patience);
}

// Punches stay in insertion order, and log_body writes them in that order.
void TerminalSimulator::punch(const std::string& user, const std::string& time) { kept_.emplace_back(user, time); }

std::string TerminalSimulator::log_body() const {
  std::string body;
  for (const auto& [user, time] : kept_) {
    // PIN, time, status, verify mode, work code, reserved
    body += user + "\t" + time + "\t0\t1\t0\t0\t0";
    if (options_.trailing_tabs) body += "\t\t";
    body += options_.crlf ? "\r\n" : "\n";
  }
  return body;
}

HttpReply TerminalSimulator::upload() {
  HttpReply reply = terminal_request(port_, "POST", path("cdata") + "?" + serial_query() + "&table=ATTLOG&Stamp=9999",
                                     log_body(), options_.body_pieces, options_.source_address, options_.patience);
  // Only an exact 200 with body "OK" clears kept_; any other answer leaves the punches for the
  // next upload.
  if (reply.answered && reply.status == 200 && reply.body == "OK") kept_.clear();
  return reply;
}

HttpReply TerminalSimulator::upload_table(const std::string& table, const std::string& body) {
  // Unlike upload, this leaves kept_ untouched.
  return terminal_request(port_, "POST", path("cdata") + "?" + serial_query() + "&table=" + table + "&Stamp=1", body,
                          options_.body_pieces, options_.source_address, options_.patience);
}

HttpReply TerminalSimulator::poll() {
  return terminal_request(port_, "GET", path("getrequest") + "?" + serial_query() + "&INFO=Ver%202.4.1,1,0,0", "", 1,
                          options_.source_address, options_.patience);
}

HttpReply TerminalSimulator::report(const std::string& body) {
  return terminal_request(port_, "POST", path("devicecmd") + "?" + serial_query(), body, options_.body_pieces,
                          options_.source_address, options_.patience);
}

namespace {

// The lowest port the kernel hands out on its own, to listeners asking for
// port 0 and to every outgoing connection's own end.
uint16_t first_ephemeral_port() {
  // Reads the first number of the range. When the file cannot be read or the number is outside
  // 1025 to 65535, it falls back to 32768.
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  if (range >> low && low > 1024 && low <= 65535) return static_cast<uint16_t>(low);
  return 32768;
}

// SO_REUSEADDR lets a port still in TIME_WAIT count as bindable. The socket closes on return, so
// the port is only known to be free at that moment.
bool bindable(uint16_t port) {
  Socket socket;
  const int on = 1;
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  auto address = loopback(port);
  return ::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

// A port below the kernel's own range: a test's gateway binds its port well
// after it was chosen (and again after a restart), and a port from that
// range could meanwhile be taken as the own end of any outgoing connection
// on the machine (the suite makes thousands), which no listener can then bind.
uint16_t free_loopback_port() {
  const uint16_t end = first_ephemeral_port();
  constexpr uint16_t kFirst = 20000;
  // At least 1000 ports must lie between 20000 and the kernel's range. With a range starting at
  // 32768, picks come from 20000 to 32767.
  if (end <= kFirst + 1000) throw std::runtime_error("no room below the kernel's own ports");
  // The mutex and generator are shared by every thread, and the lock serialises use of the
  // mt19937, which is not safe to share unguarded.
  static std::mutex guard;
  const std::lock_guard lock(guard);
  static std::mt19937 pick{std::random_device{}()};
  std::uniform_int_distribution<int> in_range(kFirst, end - 1);
  // Up to 1000 random picks are tried before giving up.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const auto port = static_cast<uint16_t>(in_range(pick));
    if (bindable(port)) return port;
  }
  throw std::runtime_error("no free loopback port");
}

}  // namespace testing_support
