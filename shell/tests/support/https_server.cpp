#include "support/https_server.hpp"

#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace testing_support {
namespace {

// The memory BIO data has no terminator, so the returned length bounds the copy.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// Both issuer and subject are `cert` itself, as the certificate signs itself. X509_add_ext keeps
// its own copy, so the local extension is freed.
void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!extension) throw std::runtime_error("bad certificate extension");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// Statuses not listed get the generic phrase; for example, 500 gives the status line "HTTP/1.1 500
// Status".
std::string reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 404: return "Not Found";
    default: return "Status";
  }
}

}  // namespace

TestCertificate make_test_certificate(const std::string& alt_name) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) throw std::runtime_error("cannot make a test key");
  // X509 versions count from zero, so 2 makes a version 3 certificate, which the extensions below
  // require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Valid from an hour ago until a day ahead, so small clock differences do not reject it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("update test"), -1,
                             -1, 0);
  // The issuer equals the subject, making the certificate its own authority.
  X509_set_issuer_name(cert.get(), name);
  add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  add_extension(cert.get(), NID_subject_alt_name, alt_name.c_str());
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) throw std::runtime_error("cannot sign the certificate");

  std::unique_ptr<BIO, decltype(&BIO_free)> cert_bio(BIO_new(BIO_s_mem()), BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> key_bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(cert_bio.get(), cert.get());
  PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  return {bio_text(cert_bio.get()), bio_text(key_bio.get())};
}

// Every pending handler holds a shared_ptr to the session, keeping it alive. A handler that sees
// an error schedules nothing more, so the session is freed then.
struct HttpsServer::Session : std::enable_shared_from_this<Session> {
  Session(HttpsServer& server, tcp::socket socket) : server(server), stream(std::move(socket), server.tls_) {}

  void start() {
    stream.async_handshake(asio::ssl::stream_base::server, [self = shared_from_this()](auto ec) {
      if (!ec) self->read();
    });
  }

  void read() {
    http::async_read(stream, buffer, request, [self = shared_from_this()](auto ec, std::size_t) {
      if (!ec) self->answer();
    });
  }

  void answer() {
    const std::string target(request.target());
    // Targets with no route get a 404 with the body "Not found".
    const Route route = server.find(target).value_or(Route{404, "Not found", {}, {}});
    response = "HTTP/1.1 " + std::to_string(route.status) + " " + reason_phrase(route.status) + "\r\n";
    for (const auto& [name, value] : route.headers) response += name + ": " + value + "\r\n";
    // The length always announces the full body, even when cut_after shortens what is sent. A 204
    // gets no length header.
    if (route.status != 204) response += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    // For example, body "hello" with cut_after 2 sends "he" after announcing 5 bytes. A cut past
    // the end sends the whole body.
    body = route.body.substr(0, route.cut_after.value_or(route.body.size()));
    // When dripping, only the head goes out now, and drip sends the body afterwards.
    if (route.drip_every) {
      drip_every = *route.drip_every;
      asio::async_write(stream, asio::buffer(response), [self = shared_from_this()](auto ec, std::size_t) {
        if (!ec) self->drip();
      });
      return;
    }
    response += body;
    asio::async_write(stream, asio::buffer(response), [self = shared_from_this()](auto ec, std::size_t) {
      // The shutdown result is ignored, since the response has already been written.
      if (!ec) self->stream.async_shutdown([self](auto) {});
    });
  }

  void drip() {
    // dripped counts body bytes already sent; once it reaches the body size, the connection is
    // closed.
    if (dripped == body.size()) {
      stream.async_shutdown([self = shared_from_this()](auto) {});
      return;
    }
    // Each byte waits drip_every first and is written alone; then drip schedules the next one.
    timer.expires_after(drip_every);
    timer.async_wait([self = shared_from_this()](auto ec) {
      if (ec) return;
      asio::async_write(self->stream, asio::buffer(self->body.data() + self->dripped, 1),
                        [self](auto write_ec, std::size_t) {
                          if (write_ec) return;  // the client gave up
                          ++self->dripped;
                          self->drip();
                        });
    });
  }

  HttpsServer& server;
  asio::ssl::stream<tcp::socket> stream;
  boost::beast::flat_buffer buffer;
  http::request<http::string_body> request;
  std::string response;
  std::string body;
  // The timer shares the stream's executor, so its handlers run on the server thread.
  asio::steady_timer timer{stream.get_executor()};
  std::chrono::milliseconds drip_every{};
  std::size_t dripped = 0;
};

HttpsServer::HttpsServer(const TestCertificate& certificate)
    : tls_(asio::ssl::context::tls_server), acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
  tls_.use_certificate_chain(asio::buffer(certificate.cert_pem));
  tls_.use_private_key(asio::buffer(certificate.key_pem), asio::ssl::context::pem);
  port_ = acceptor_.local_endpoint().port();
  // The first accept is queued before run starts, so run has work and does not return at once.
  accept_next();
  thread_ = std::thread([this] { io_.run(); });
}

HttpsServer::~HttpsServer() {
  // Stopping abandons any pending handlers, so sessions still in progress never finish their
  // writes.
  io_.stop();
  thread_.join();
}

void HttpsServer::accept_next() {
  acceptor_.async_accept([this](auto ec, tcp::socket socket) {
    // After an accept error no new accept is queued, so the server stops taking connections.
    if (ec) return;
    std::make_shared<Session>(*this, std::move(socket))->start();
    accept_next();
  });
}

void HttpsServer::route(const std::string& target, Route route) {
  std::lock_guard lock(mutex_);
  // A later route for the same target replaces the earlier one.
  routes_.insert_or_assign(target, std::move(route));
}

std::optional<Route> HttpsServer::find(const std::string& target) {
  std::lock_guard lock(mutex_);
  // Every target is recorded before the lookup, including those that end up with a 404.
  requests_.push_back(target);
  const auto found = routes_.find(target);
  if (found == routes_.end()) return std::nullopt;
  // Returns a copy, so the session can use the route after the lock is released.
  return found->second;
}

std::string HttpsServer::url(const std::string& target) const {
  return "https://127.0.0.1:" + std::to_string(port_) + target;
}

std::vector<std::string> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace testing_support
