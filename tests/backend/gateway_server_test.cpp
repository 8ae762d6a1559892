// The gateway's life cycle (waiting, listening, restarting, stopping, a port
// held by someone else) and its HTTP side, spoken to over loopback sockets.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "db/meta.hpp"
#include "state/gateway_control.hpp"
#include "gateway/lifecycle.hpp"
#include "gateway/server.hpp"
#include "support/gym_fixture.hpp"
#include "support/terminal_simulator.hpp"

using namespace ombrelin;
using namespace testing_support;
using gateway::kMaxBodyBytes;

namespace {

// Another program's listener on a loopback port.
class HeldPort {
 public:
  HeldPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 4);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~HeldPort() { ::close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Loopback addresses standing for other hosts on the gym's network.
std::string other_host(std::size_t n) { return "127.0.0." + std::to_string(10 + n); }

void set_head_timeout(TestApp& t, std::chrono::milliseconds timeout) {
  auto& control = *t.state().gateway;
  std::lock_guard lock(control.mutex);
  control.listen.head_timeout = timeout;
}

// What trickling connections send: an opening at once, then one piece
// every pace.
struct Trickle {
  std::string opening;
  std::string (*piece)(int n);
};
// A request head that never ends.
const Trickle kEndlessHead{"POST /iclock/cdata?SN=SLOW&table=ATTLOG HTTP/1.1\r\nHost: a\r\n",
                           [](int n) { return "X-Line-" + std::to_string(n) + ": a\r\n"; }};
// A whole head, then a long body one byte at a time.
const Trickle kCrawlingBody{"POST /iclock/cdata?SN=SLOW&table=ATTLOG HTTP/1.1\r\nHost: a\r\nContent-Length: 100000\r\n\r\n",
                            [](int) { return std::string("7"); }};

// Connections that send `trickle` every `pace`; `hosts` source addresses
// take turns.
class TricklingClients {
 public:
  TricklingClients(uint16_t port, std::size_t count, std::size_t hosts, std::chrono::milliseconds pace,
                   const Trickle& trickle = kEndlessHead) {
    for (std::size_t i = 0; i < count; ++i) {
      sockets_.push_back(std::make_unique<ClientSocket>(port, other_host(i % hosts)));
      sockets_.back()->send_text(trickle.opening);
    }
    thread_ = std::jthread([this, pace, piece = trickle.piece](std::stop_token stop) {
      std::mutex mutex;
      std::condition_variable_any wake;
      for (int line = 0;; ++line) {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, stop, pace, [] { return false; });
        if (stop.stop_requested()) return;
        for (auto& socket : sockets_) socket->send_text(piece(line));
      }
    });
  }

  bool all_closed_by_server() { return closed_by_server() == sockets_.size(); }
  std::size_t closed_by_server() {
    return std::count_if(sockets_.begin(), sockets_.end(), [](auto& socket) { return socket->closed_by_peer(); });
  }
  bool all_connected() {
    return std::all_of(sockets_.begin(), sockets_.end(), [](auto& socket) { return socket->connected(); });
  }

 private:
  std::vector<std::unique_ptr<ClientSocket>> sockets_;
  std::jthread thread_;  // declared last: stops before the sockets close
};

// A keep-alive connection of an accepted terminal (from 127.0.0.1) that has
// been answered once and now waits for its next request.
class KeptAliveConnection {
 public:
  explicit KeptAliveConnection(uint16_t port) : socket_(port, "127.0.0.1") {}
  // Whether a request on it is answered while it stays open.
  bool answers() {
    if (!socket_.send_text("GET /health HTTP/1.1\r\nHost: a\r\n\r\n")) return false;
    auto reply = socket_.read_reply();
    return reply.status == 200 && reply.body == "OK" && reply.headers["connection"] != "close";
  }
  bool closed_by_server() { return socket_.closed_by_peer(); }

 private:
  ClientSocket socket_;
};

void set_body_timeout(TestApp& t, std::chrono::milliseconds timeout) {
  auto& control = *t.state().gateway;
  std::lock_guard lock(control.mutex);
  control.listen.body_timeout = timeout;
}

// The steady clock, which a test may hold still for a while: the time it
// held it never passes for whoever reads it.
class HeldClock {
 public:
  using Clock = std::chrono::steady_clock;
  Clock::time_point now() const {
    std::lock_guard lock(mutex_);
    return held_at_ ? *held_at_ : Clock::now() - held_for_;
  }
  void hold() {
    std::lock_guard lock(mutex_);
    if (!held_at_) held_at_ = Clock::now() - held_for_;
  }
  // Moves a held clock on.
  void advance(Clock::duration by) {
    std::lock_guard lock(mutex_);
    if (held_at_) *held_at_ += by;
  }
  void let_go() {
    std::lock_guard lock(mutex_);
    if (held_at_) held_for_ = Clock::now() - *held_at_;
    held_at_.reset();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> held_at_;
  Clock::duration held_for_{};
};

// A server of its own on a loopback port, without the gateway's routes: a
// request for "/hold" is held until the server goes; any other is answered
// with the size of its body. Every body is read; its pace is measured by
// `clock()`.
class HoldingServer {
 public:
  HoldingServer() {
    namespace asio = boost::asio;
    auto strand = asio::make_strand(context_);
    asio::ip::tcp::acceptor acceptor(strand, {asio::ip::make_address_v4("127.0.0.1"), 0});
    port_ = acceptor.local_endpoint().port();
    auto answer = [this](const gateway::GatewayRequest& request) -> asio::awaitable<gateway::GatewayReply> {
      if (request.target == "/hold") {
        ++holding_;
        asio::steady_timer pause(co_await asio::this_coro::executor);
        while (!released_) {
          pause.expires_after(std::chrono::milliseconds(20));
          co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
        }
      }
      co_return gateway::text_reply(std::to_string(request.body.size()));
    };
    server_ = std::make_shared<gateway::Server>(
        context_.get_executor(), std::move(acceptor), std::move(answer),
        gateway::ServerOptions{std::chrono::seconds(30), std::chrono::seconds(30), {}, {}, [this] { return clock_.now(); }});
    asio::co_spawn(strand, server_->serve(), [this](std::exception_ptr, boost::system::error_code) { served_.set_value(); });
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { context_.run(); });
  }
  ~HoldingServer() {
    released_ = true;
    server_->stop();
    served_.get_future().wait_for(kHangGuard);
    context_.stop();
    for (auto& thread : threads_) thread.join();
  }

  uint16_t port() const { return port_; }
  std::size_t holding() const { return holding_; }
  HeldClock& clock() { return clock_; }

 private:
  HeldClock clock_;
  boost::asio::io_context context_;
  std::shared_ptr<gateway::Server> server_;
  std::promise<void> served_;
  std::atomic<std::size_t> holding_ = 0;
  std::atomic<bool> released_ = false;
  uint16_t port_ = 0;
  std::vector<std::thread> threads_;
};

int stages_done(TestApp& t) { return t.app().startup().snapshot().done; }

void store_port(TestApp& t, uint16_t port) {
  auto conn = t.db();
  set_app_meta(*conn, "gateway_port", std::to_string(port));
}

}  // namespace

TEST(GatewayStopSignal, ReportsDeliveryAndLatches) {
  {
    auto [sender, receiver] = make_stop_signal();
    int fired = 0;
    receiver.on_stop([&] { ++fired; });
    EXPECT_TRUE(sender.send());
    EXPECT_FALSE(sender.send());  // one shot
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(receiver.stopped());
    bool late = false;
    receiver.on_stop([&] { late = true; });  // latched: runs at once
    EXPECT_TRUE(late);
  }
  {
    auto signal = make_stop_signal();
    { StopReceiver gone = std::move(signal.receiver); }
    EXPECT_FALSE(signal.sender.send());  // nobody listened any more
  }
  {
    auto signal = make_stop_signal();
    bool fired = false;
    signal.receiver.on_stop([&] { fired = true; });
    { StopSender gone = std::move(signal.sender); }
    EXPECT_TRUE(fired);  // a dropped sender ends the instance too
  }
}

TEST(GatewayStatus, StaleGenerationsAreIgnoredAndStartedAtFollowsRunning) {
  GatewayControl control;
  control.generation = 3;
  set_gateway_status(control, 2, "RUNNING", 4000, "Listening on port 4000");
  EXPECT_EQ(control.status.state, "STOPPED");
  EXPECT_EQ(control.status.message, "Not started");
  set_gateway_status(control, 3, "RUNNING", 4000, "Listening on port 4000");
  EXPECT_EQ(control.status.port, 4000);
  EXPECT_TRUE(control.status.started_at.has_value());
  set_gateway_status(control, 3, "ERROR", 4000, "Gateway stopped unexpectedly: boom");
  EXPECT_FALSE(control.status.started_at.has_value());
  EXPECT_EQ(to_json(GatewayStatus{"STOPPED", 0, "Stopped", std::nullopt}).dump(),
            R"({"state":"STOPPED","port":0,"message":"Stopped","startedAt":null})");
}

TEST(GatewayLifecycle, WaitsForSetupThenListensWithoutRestarting) {
  TestApp t;
  use_loopback_gateway(t);
  t.app().restart_gateway();
  ASSERT_TRUE(wait_until([&] { return gateway_status(t).state == "WAITING"; }));
  EXPECT_EQ(gateway_status(t).port, 0);
  EXPECT_EQ(gateway_status(t).message, "Fingerprint attendance starts once the gym setup is finished.");
  EXPECT_EQ(stages_done(t), 3);  // DATABASE, BACKUP, GATEWAY

  t.seed_gym();
  const uint16_t port = free_loopback_port();
  store_port(t, port);
  t.app().restart_gateway();
  EXPECT_NE(gateway_status(t).message, "Restarting");
  ASSERT_TRUE(wait_until([&] { return gateway_status(t).state == "RUNNING"; }));
  const auto status = gateway_status(t);
  EXPECT_EQ(status.port, port);
  EXPECT_EQ(status.message, "Listening on port " + std::to_string(port));
  EXPECT_TRUE(status.started_at.has_value());
  EXPECT_EQ(terminal_request(port, "GET", "/health").body, "OK");
}

TEST(GatewayLifecycle, RestartShowsRestartingUntilTheNewInstanceListens) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  const auto before = gateway_status(t);
  {
    // The new instance waits for the database lock, so the interim status
    // stays visible.
    auto conn = t.db();
    t.app().restart_gateway();
    const auto interim = gateway_status(t);
    EXPECT_EQ(interim.state, "RUNNING");
    EXPECT_EQ(interim.port, port);
    EXPECT_EQ(interim.message, "Restarting");
    EXPECT_EQ(interim.started_at, before.started_at);
  }
  ASSERT_TRUE(wait_until([&] { return gateway_status(t).message == "Listening on port " + std::to_string(port); }));
  EXPECT_EQ(terminal_request(port, "GET", "/health").body, "OK");
}

TEST(GatewayLifecycle, StopMarksStoppedAndAStartAfterItWritesNoRestarting) {
  TestApp t;
  t.app().stop_gateway();
  {
    auto& control = *t.state().gateway;
    std::lock_guard lock(control.mutex);
    EXPECT_EQ(control.generation, 1u);
    EXPECT_EQ(control.status.state, "STOPPED");
    EXPECT_EQ(control.status.message, "Stopped");
  }
  const uint16_t port = start_gateway(t);
  t.app().stop_gateway();
  EXPECT_EQ(gateway_status(t).state, "STOPPED");
  EXPECT_EQ(gateway_status(t).port, 0);
  // The stopped instance lets go of its port, and its own final write is
  // ignored.
  ASSERT_TRUE(wait_until([&] { return !terminal_request(port, "GET", "/health").answered; }));
  EXPECT_EQ(gateway_status(t).message, "Stopped");
  EXPECT_EQ(gateway_status(t).port, 0);
  t.app().restart_gateway();
  EXPECT_NE(gateway_status(t).message, "Restarting");
  ASSERT_TRUE(wait_until([&] { return gateway_status(t).state == "RUNNING"; }));
}

TEST(GatewayLifecycle, PortHeldByAnotherListenerEndsInErrorAfterTenAttempts) {
  TestApp t;
  t.seed_gym();
  HeldPort held;
  store_port(t, held.port());
  const auto step = std::chrono::milliseconds(10);
  use_loopback_gateway(t, step);
  const auto started = std::chrono::steady_clock::now();
  t.app().restart_gateway();
  ASSERT_TRUE(wait_until([&] { return gateway_status(t).state == "ERROR"; }));
  // Waits of 1 + 2 + ... + 10 steps lie between the attempts and after the last.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 55 * step);
  const auto status = gateway_status(t);
  const std::string port = std::to_string(held.port());
  EXPECT_EQ(status.port, held.port());
  EXPECT_EQ(status.message, "Port " + port +
                                " is in use (Address already in use). Close the other program using it (for example "
                                "another Ombrelin gateway) or choose a different port in Settings.");
  EXPECT_EQ(stages_done(t), 3);
  // A later start is not a restart of the failed instance.
  t.app().restart_gateway();
  EXPECT_NE(gateway_status(t).message, "Restarting");
}

TEST(GatewayHttp, AnswersMalformedAndMisroutedRequestsTheLibraryWay) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  accepted_terminal(t, port, "SIM1");  // whose bodies are read
  const std::string big = std::to_string(kMaxBodyBytes + 1);
  struct Case {
    const char* name;
    std::string request;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"health", "GET /health HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 200, "OK"},
      {"health over HTTP/1.0", "GET /health HTTP/1.0\r\n\r\n", 200, "OK"},
      {"absolute-form target", "GET http://127.0.0.1/health HTTP/1.1\r\nConnection: close\r\n\r\n", 200, "OK"},
      {"HTTP/2.0 over plain text", "GET /health HTTP/2.0\r\nConnection: close\r\n\r\n", 400, ""},
      {"health has no .aspx twin", "GET /health.aspx HTTP/1.1\r\nConnection: close\r\n\r\n", 404, ""},
      {"unrouted path", "GET /iclock/other HTTP/1.1\r\nConnection: close\r\n\r\n", 404, ""},
      {"path with a trailing slash", "GET /health/ HTTP/1.1\r\nConnection: close\r\n\r\n", 404, ""},
      {"poll by POST", "POST /iclock/getrequest HTTP/1.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 405, ""},
      {"results by GET", "GET /iclock/devicecmd HTTP/1.1\r\nConnection: close\r\n\r\n", 405, ""},
      {"unknown method", "BREW /health HTTP/1.1\r\nConnection: close\r\n\r\n", 405, ""},
      {"not HTTP at all", "hello there\r\n\r\n", 400, ""},
      {"header without colon", "GET /health HTTP/1.1\r\nBroken header\r\n\r\n", 400, ""},
      {"unreadable length", "POST /iclock/cdata?SN=X HTTP/1.1\r\nContent-Length: abc\r\n\r\n", 400, ""},
      {"declared body over 2 MiB",
       "POST /iclock/cdata?SN=X&table=ATTLOG HTTP/1.1\r\nContent-Length: " + big + "\r\n\r\n", 413,
       "Failed to buffer the request body: length limit exceeded"},
      {"bad chunk",
       "POST /iclock/devicecmd?SN=SIM1 HTTP/1.1\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\nzz\r\n", 400,
       "Failed to buffer the request body: "},
      {"header block over the limit",
       "GET /health HTTP/1.1\r\nX-Filler: " + std::string(20000, 'a') + "\r\nConnection: close\r\n\r\n", 400, ""},
  };
  for (const auto& c : cases) {
    auto reply = raw_exchange(port, {c.request});
    ASSERT_TRUE(reply.answered) << c.name;
    EXPECT_EQ(reply.status, c.status) << c.name;
    if (std::string(c.name) == "bad chunk") {
      // followed by the library's reason
      EXPECT_EQ(reply.body.rfind(c.body, 0), 0u) << reply.body;
      EXPECT_GT(reply.body.size(), c.body.size());
    } else {
      EXPECT_EQ(reply.body, c.body) << c.name;
    }
    if (c.status == 200 || !c.body.empty()) {
      EXPECT_EQ(reply.headers["content-type"], "text/plain; charset=utf-8") << c.name;
    } else {
      EXPECT_EQ(reply.headers.count("content-type"), 0u) << c.name;
    }
  }
  // The server is still there for the next terminal.
  EXPECT_EQ(terminal_request(port, "GET", "/health").body, "OK");
}

TEST(GatewayHttp, BodiesOverTwoMebibytesNeverReachAHandler) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  accepted_terminal(t, port, "SIM1");  // whose bodies are read
  std::string lines;
  while (lines.size() <= kMaxBodyBytes) lines += "1001\t2024-03-05 07:08:09\t0\t1\n";
  auto reply = terminal_request(port, "POST", "/iclock/cdata?SN=BIG&table=ATTLOG", lines);
  EXPECT_EQ(reply.status, 413);
  EXPECT_EQ(reply.body, "Failed to buffer the request body: length limit exceeded");
  // Chunked, so the size shows only while reading.
  std::string chunked = "POST /iclock/cdata?SN=SIM1&table=ATTLOG HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t sent = 0; sent <= kMaxBodyBytes; sent += 65536)
    chunked += "10000\r\n" + std::string(65536, 'x') + "\r\n";
  chunked += "0\r\n\r\n";
  reply = raw_exchange(port, {chunked});
  EXPECT_EQ(reply.status, 413);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM devices WHERE serial_number = 'BIG'"), 0);
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 0);
  // Exactly 2 MiB is allowed.
  reply = terminal_request(port, "POST", "/iclock/devicecmd?SN=SIM1", std::string(kMaxBodyBytes, '\n'));
  EXPECT_EQ(reply.status, 200);
}

TEST(GatewayHttp, KeepsConnectionsAliveAndAnswersExpectContinue) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  accepted_terminal(t, port, "SIM1");  // whose bodies are read
  auto reply = raw_exchange(port, {"GET /health HTTP/1.1\r\nHost: a\r\n\r\n"
                                   "GET /health HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"});
  EXPECT_EQ(count_of(reply.raw, "HTTP/1.1 200 OK\r\n"), 2u);
  EXPECT_EQ(count_of(reply.raw, "Connection: close"), 1u);

  reply = raw_exchange(port, {"POST /iclock/devicecmd?SN=SIM1 HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 7\r\n"
                              "Connection: close\r\n\r\n",
                              "ID=1\r\n\r\n"});
  EXPECT_EQ(reply.raw.rfind("HTTP/1.1 100 Continue\r\n", 0), 0u);
  EXPECT_EQ(count_of(reply.raw, "HTTP/1.1 200 OK\r\n"), 1u);
}

TEST(GatewayHttp, HostsThatAreNotAcceptedTerminalsNeverTakeTheLastSlots) {
  TestApp t;
  // Idle connections stay until they are made room for, however slow the run.
  set_head_timeout(t, std::chrono::seconds(60));
  const uint16_t port = start_gateway(t);
  auto terminal = accepted_terminal(t, port, "SIM1");  // bound to 127.0.0.1
  // The terminal's own idle keep-alive connection, older than all below.
  KeptAliveConnection kept(port);
  ASSERT_TRUE(kept.answers());
  // Eight hosts with eight idle connections each, as many as there are slots.
  std::vector<std::unique_ptr<ClientSocket>> idle;
  for (std::size_t i = 0; i < gateway::kMaxConnections; ++i) {
    idle.push_back(std::make_unique<ClientSocket>(port, other_host(i / gateway::kMaxConnectionsPerAddress)));
    ASSERT_TRUE(idle.back()->connected());
  }
  for (int i = 0; i < 5; ++i) {
    terminal.punch("7", "2024-03-05 07:00:0" + std::to_string(i));
    EXPECT_EQ(terminal.upload().body, "OK") << "upload " << i;
    EXPECT_EQ(terminal.poll().body, "OK") << "poll " << i;
  }
  // The other hosts share what is not kept for terminals; a newcomer among
  // them takes the place of the oldest idle one.
  const auto still_open = [&] {
    return static_cast<std::size_t>(
        std::count_if(idle.begin(), idle.end(), [](auto& socket) { return !socket->closed_by_peer(); }));
  };
  EXPECT_TRUE(wait_until([&] { return still_open() <= gateway::kMaxConnections - gateway::kSlotsKeptForTerminals; }));
  EXPECT_EQ(terminal_request(port, "GET", "/health", "", 1, other_host(9)).body, "OK");
  EXPECT_TRUE(wait_until([&] { return idle.front()->closed_by_peer(); }));
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 5);
  // The terminal's idle connection was never among those made room of.
  EXPECT_FALSE(kept.closed_by_server());
  EXPECT_TRUE(kept.answers());
}

TEST(GatewayHttp, OneAddressGetsOnlyItsShareOfTheConnections) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  std::vector<std::unique_ptr<ClientSocket>> idle;
  for (std::size_t i = 0; i < gateway::kMaxConnectionsPerAddress; ++i) {
    idle.push_back(std::make_unique<ClientSocket>(port, other_host(0)));
    ASSERT_TRUE(idle.back()->connected());
  }
  EXPECT_FALSE(terminal_request(port, "GET", "/health", "", 1, other_host(0)).answered);
  EXPECT_EQ(terminal_request(port, "GET", "/health", "", 1, other_host(1)).body, "OK");
  EXPECT_EQ(terminal_request(port, "GET", "/health").body, "OK");
  idle.pop_back();
  EXPECT_TRUE(
      wait_until([&] { return terminal_request(port, "GET", "/health", "", 1, other_host(0)).body == "OK"; }));
}

TEST(GatewayHttp, RefusesEveryTransferCodingButChunked) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  accepted_terminal(t, port, "SIM1");
  struct Case {
    const char* coding_headers;
    bool chunked_body;  // else the line as it is, with its length when `with_length`
    bool with_length;
    int status;
  };
  const Case cases[] = {
      {"Transfer-Encoding: identity\r\n", false, false, 400},
      {"Transfer-Encoding: gzip\r\n", false, false, 400},
      {"Transfer-Encoding: identity\r\n", false, true, 400},
      {"Transfer-Encoding: chunked, identity\r\n", true, false, 400},
      {"Transfer-Encoding: gzip, chunked\r\n", true, false, 400},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", true, false, 400},
      {"Transfer-Encoding: chunked\r\n", true, false, 200},
      {"Transfer-Encoding: Chunked\r\n", true, false, 200},
  };
  int user = 0;
  for (const auto& c : cases) {
    const std::string number = std::to_string(++user);
    const std::string line = number + "\t2024-03-05 07:00:00\t0\t1\n";
    char size[16];
    std::snprintf(size, sizeof size, "%zx", line.size());
    std::string request = "POST /iclock/cdata?SN=SIM1&table=ATTLOG HTTP/1.1\r\nHost: a\r\n";
    request += c.coding_headers;
    if (c.with_length) request += "Content-Length: " + std::to_string(line.size()) + "\r\n";
    request += "Connection: close\r\n\r\n";
    request += c.chunked_body ? std::string(size) + "\r\n" + line + "\r\n0\r\n\r\n" : line;
    const auto reply = raw_exchange(port, {request});
    EXPECT_EQ(reply.status, c.status) << c.coding_headers;
    // One answer: the body is never read as a request of its own.
    EXPECT_EQ(count_of(reply.raw, "HTTP/1.1 "), 1u) << c.coding_headers;
    EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events WHERE device_user_id = '" + number + "'"),
              c.status == 200 ? 1 : 0)
        << c.coding_headers;
  }
}

TEST(GatewaySlowClients, OneAddressTricklingHeadersLeavesAnAcceptedTerminalServed) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto terminal = accepted_terminal(t, port, "SIM1");
  TricklingClients slow(port, gateway::kMaxConnections, 1, std::chrono::seconds(1));
  for (int i = 0; i < 5; ++i) {
    terminal.punch("7", "2024-03-05 07:00:0" + std::to_string(i));
    const auto reply = terminal.upload();
    EXPECT_EQ(reply.status, 200) << "upload " << i;
  }
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 5);
}

TEST(GatewaySlowClients, TheRequestHeadHasADeadlineOfItsOwn) {
  TestApp t;
  set_head_timeout(t, std::chrono::milliseconds(500));
  // The body's own deadline only catches a hang here: the slow sender below
  // is slower still on a busy machine.
  set_body_timeout(t, std::chrono::duration_cast<std::chrono::milliseconds>(kHangGuard));
  const uint16_t port = start_gateway(t);
  accepted_terminal(t, port, "SIM1");  // whose bodies are read
  // Every slot, taken from several hosts by heads that never end.
  TricklingClients slow(port, gateway::kMaxConnections, gateway::kMaxConnections / gateway::kMaxConnectionsPerAddress,
                        std::chrono::milliseconds(100));
  ClientSocket silent(port, other_host(20));
  // Closed by the deadline, while the heads keep coming: the bound only
  // catches a hang.
  EXPECT_TRUE(wait_until([&] { return slow.all_closed_by_server() && silent.closed_by_peer(); }));
  EXPECT_EQ(terminal_request(port, "GET", "/health").body, "OK");

  // A body may take longer than the head's deadline.
  ClientSocket uploader(port);
  ASSERT_TRUE(uploader.send_text("POST /iclock/devicecmd?SN=SIM1 HTTP/1.1\r\nContent-Length: 8\r\n"
                                 "Connection: close\r\n\r\n"));
  for (const char* piece : {"ID", "=1", "\r\n", "\r\n"}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));  // the slow sender under test
    ASSERT_TRUE(uploader.send_text(piece));
  }
  EXPECT_EQ(uploader.read_to_end().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

TEST(GatewaySlowClients, TheRequestBodyHasADeadlineOfItsOwn) {
  TestApp t;
  set_body_timeout(t, std::chrono::milliseconds(500));
  const uint16_t port = start_gateway(t);
  accepted_terminal(t, port, "SIM1");
  // A head at once, then a body that stops short, from a host and from the
  // accepted terminal alike.
  std::vector<std::unique_ptr<ClientSocket>> stalled;
  for (const std::string& source : {other_host(0), std::string("127.0.0.1")}) {
    stalled.push_back(std::make_unique<ClientSocket>(port, source));
    ASSERT_TRUE(stalled.back()->send_text("POST /iclock/cdata?SN=SIM1&table=ATTLOG HTTP/1.1\r\nHost: a\r\n"
                                          "Content-Length: 100\r\n\r\n7\t2024-03-05"));
  }
  // The bound only catches a hang.
  EXPECT_TRUE(wait_until(
      [&] { return std::all_of(stalled.begin(), stalled.end(), [](auto& socket) { return socket->closed_by_peer(); }); }));
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 0);
}

TEST(GatewaySlowClients, SlowBodiesFromOtherHostsGiveWayToANewTerminal) {
  TestApp t;
  // Only making room can free their slots here, not the body's deadline.
  set_body_timeout(t, std::chrono::seconds(120));
  const uint16_t port = start_gateway(t);
  auto terminal = accepted_terminal(t, port, "SIM1");  // bound to 127.0.0.1
  KeptAliveConnection kept(port);
  ASSERT_TRUE(kept.answers());
  // Six hosts, eight connections each: every slot not kept for terminals,
  // each sending a body at a few bytes a second.
  const std::size_t hosts = 6;
  TricklingClients slow(port, hosts * gateway::kMaxConnectionsPerAddress, hosts, std::chrono::milliseconds(200),
                        kCrawlingBody);
  ASSERT_TRUE(slow.all_connected());
  ASSERT_EQ(hosts * gateway::kMaxConnectionsPerAddress, gateway::kMaxConnections - gateway::kSlotsKeptForTerminals);
  auto new_terminal = [&](int n) {
    TerminalSimulator fresh(port, "NEW" + std::to_string(n), {.source_address = other_host(20 + n)});
    const auto reply = fresh.handshake();
    return reply.status == 200 && reply.body.find("GET OPTION FROM: NEW" + std::to_string(n)) != std::string::npos;
  };
  // A body counts as slow only after its first second.
  ASSERT_TRUE(wait_until([&] { return new_terminal(0); }));
  for (int n = 1; n <= 5; ++n) EXPECT_TRUE(new_terminal(n)) << "try " << n;
  // Room was made by closing slow bodies, not by refusing newcomers.
  EXPECT_TRUE(wait_until([&] { return slow.closed_by_server() >= 1; }));
  // Accepted terminals' connections are kept and served.
  EXPECT_FALSE(kept.closed_by_server());
  EXPECT_TRUE(kept.answers());
  terminal.punch("7", "2024-03-05 07:00:00");
  EXPECT_EQ(terminal.upload().body, "OK");
}

TEST(GatewaySlowClients, BodiesJustBegunOrArrivingSteadilyInSmallPiecesFinishWhileSlotsRunShort) {
  HoldingServer server;
  const uint16_t port = server.port();
  // Every slot other hosts may take but two, held by requests being
  // answered: those never give way.
  const std::size_t others = gateway::kMaxConnections - gateway::kSlotsKeptForTerminals;
  std::vector<std::unique_ptr<ClientSocket>> held;
  for (std::size_t i = 0; i + 2 < others; ++i) {
    held.push_back(std::make_unique<ClientSocket>(port, "127.0.4." + std::to_string(1 + i / gateway::kMaxConnectionsPerAddress)));
    ASSERT_TRUE(held.back()->send_text("GET /hold HTTP/1.1\r\nHost: a\r\n\r\n"));
  }
  ASSERT_TRUE(wait_until([&] { return server.holding() == others - 2; }));

  // A body that comes steadily, well above the slow line, in small pieces;
  // what a stall of the sender left behind goes with its next piece. Its
  // last piece waits until no more newcomers come: once answered, it is an
  // idle connection like any other and the next newcomer may take its place.
  constexpr std::size_t kSteadyBytes = 30'000;
  constexpr std::size_t kSteadyBytesPerMs = 10;
  constexpr std::size_t kLastPiece = 100;
  ClientSocket steady(port, "127.0.5.1");
  ASSERT_TRUE(steady.send_text("POST /body HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: " +
                               std::to_string(kSteadyBytes) + "\r\n\r\n"));
  // Its head read before any newcomer comes: a head still unread on a loaded
  // machine looks like a connection waiting for its next request.
  ASSERT_EQ(steady.read_reply().status, 100);
  std::atomic<bool> steady_all_but_last_sent = false;
  std::atomic<bool> newcomers_done = false;
  std::jthread steady_sender([&](std::stop_token stop) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    std::mutex mutex;
    std::condition_variable_any wake;
    while (sent < kSteadyBytes && !stop.stop_requested()) {
      std::unique_lock lock(mutex);
      wake.wait_for(lock, stop, std::chrono::milliseconds(20), [] { return false; });
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      const std::size_t may_send = newcomers_done ? kSteadyBytes : kSteadyBytes - kLastPiece;
      const std::size_t due = std::min(may_send, kSteadyBytesPerMs * static_cast<std::size_t>(ms.count()));
      if (due > sent && !steady.send_text(std::string(due - sent, 'x'))) break;
      sent = std::max(sent, due);
      if (sent >= kSteadyBytes - kLastPiece) steady_all_but_last_sent = true;
    }
    steady_all_but_last_sent = true;
  });

  // A body just begun: its head is read (the server asks for the rest) and
  // none of it has come yet. Newcomers find no room while it is in its first
  // moments, which the server's clock, held still, keeps them in however
  // slowly the newcomers come.
  server.clock().hold();
  ClientSocket starting(port, "127.0.5.2");
  ASSERT_TRUE(starting.send_text("POST /body HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 4000\r\n\r\n"));
  ASSERT_EQ(starting.read_reply().status, 100);
  // Half its first second gone, nothing of the body come yet.
  server.clock().advance(std::chrono::milliseconds(500));
  int newcomer = 0;
  while (newcomer < 5) {
    EXPECT_FALSE(
        terminal_request(port, "GET", "/health", "", 1, "127.0.6." + std::to_string(++newcomer % 250 + 1)).answered);
  }
  server.clock().let_go();
  ASSERT_TRUE(starting.send_text(std::string(4000, 'x')));
  auto reply = starting.read_reply();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "4000");

  // Newcomers keep coming while the steady body goes on past its first
  // second; each takes the place of the idle connection before it.
  std::unique_ptr<ClientSocket> idle_newcomer;
  ClientSocket* idle = &starting;
  while (!steady_all_but_last_sent) {
    auto current = std::make_unique<ClientSocket>(port, "127.0.6." + std::to_string(++newcomer % 250 + 1));
    // Refused at once, or given the idle one's place.
    ASSERT_TRUE(wait_until([&] { return idle->closed_by_peer() || current->closed_by_peer(); }))
        << "newcomer " << newcomer;
    if (!current->closed_by_peer()) {
      idle_newcomer = std::move(current);
      idle = idle_newcomer.get();
    }
  }
  newcomers_done = true;
  reply = steady.read_reply();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, std::to_string(kSteadyBytes));
}

TEST(GatewayHttp, StoppingClosesIdleConnectionsAndFinishesRequestsInProgress) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  accepted_terminal(t, port, "SIM1");  // bound to 127.0.0.1
  ClientSocket idle(port);
  ClientSocket busy(port);
  ASSERT_TRUE(idle.connected() && busy.connected());
  const std::string line = "7\t2024-03-05 07:00:00\t0\t1\n";
  {
    // The upload waits for the database lock while the stop arrives.
    auto conn = t.db();
    busy.send_text("POST /iclock/cdata?SN=SIM1&table=ATTLOG HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\n"
                   "Content-Length: " + std::to_string(line.size()) + "\r\n\r\n");
    // Asked for its body: the request is under way.
    ASSERT_EQ(busy.read_reply().status, 100);
    t.app().stop_gateway();
    ASSERT_TRUE(busy.send_text(line));
  }
  EXPECT_EQ(idle.read_to_end(), "");  // closed without a word
  const std::string busy_reply = busy.read_to_end();
  EXPECT_EQ(busy_reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(busy_reply.find("Connection: close"), std::string::npos);
  EXPECT_EQ(busy_reply.substr(busy_reply.size() - 2), "OK");
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 1);
}
