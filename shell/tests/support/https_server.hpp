#pragma once
// A loopback HTTPS server for the updater's tests, with a certificate made on
// the spot. Each path answers what its route says, including answers cut
// short on purpose.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct TestCertificate {
  std::string cert_pem;
  std::string key_pem;
};

// A self-signed certificate (its own authority) for `alt_name`, given as a
// subjectAltName value such as "IP:127.0.0.1" or "DNS:elsewhere.test".
TestCertificate make_test_certificate(const std::string& alt_name);

struct Route {
  Route(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {},
        std::optional<std::size_t> cut_after = std::nullopt,
        std::optional<std::chrono::milliseconds> drip_every = std::nullopt)
      : status(status),
        body(std::move(body)),
        headers(std::move(headers)),
        cut_after(cut_after),
        drip_every(drip_every) {}

  int status;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Ends the connection after this many body bytes, although the header
  // announced the whole body.
  std::optional<std::size_t> cut_after;
  // Sends the body one byte at a time with this pause before each, as a
  // server that keeps a client waiting does.
  std::optional<std::chrono::milliseconds> drip_every;
};

class HttpsServer {
 public:
  explicit HttpsServer(const TestCertificate& certificate);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  void route(const std::string& target, Route route);
  // "https://127.0.0.1:<port>" followed by `target`.
  std::string url(const std::string& target) const;
  unsigned short port() const { return port_; }
  // The request targets received, in order.
  std::vector<std::string> requests() const;

 private:
  struct Session;
  void accept_next();
  std::optional<Route> find(const std::string& target);

  boost::asio::io_context io_;
  boost::asio::ssl::context tls_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace testing_support
