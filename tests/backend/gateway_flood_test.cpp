// The gateway while many hosts on the gym's network post attendance bodies
// under serials nobody accepted, measured by what the desk, an accepted
// terminal and a new terminal get meanwhile. Hosts are loopback addresses
// (Linux routes all of 127/8 to the loopback interface).

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/db_workers.hpp"
#include "gateway/server.hpp"
#include "support/gym_fixture.hpp"
#include "support/terminal_simulator.hpp"

using namespace ombrelin;
using namespace testing_support;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

std::string address(int group, int n) { return "127.0." + std::to_string(group) + "." + std::to_string(n); }

// A non-blocking connection from a chosen loopback address; -1 when it could
// not be made.
int connect_from(uint16_t port, const std::string& source) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// What each flooding connection sends.
struct FloodPlan {
  int hosts;
  int connections_per_host;
  std::size_t body_bytes;
  std::size_t bytes_per_second;  // per connection
};

// Hosts that each keep posting attendance-log bodies under made-up serials,
// paced, from connections of their own; a connection that is cut, or whose
// body is all sent, is replaced by a fresh one.
class UploadFlood {
 public:
  UploadFlood(uint16_t port, FloodPlan plan) : port_(port), plan_(plan) {
    std::string line = "1001\t2024-03-05 07:08:09\t0\t1\n";
    while (body_.size() + line.size() <= plan.body_bytes) body_ += line;
    body_.resize(plan.body_bytes, '\n');
    for (int h = 0; h < plan.hosts; ++h) {
      for (int c = 0; c < plan.connections_per_host; ++c) connections_.push_back({address(1, 1 + h)});
    }
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  ~UploadFlood() {
    thread_.request_stop();
    thread_.join();
    for (auto& connection : connections_) close(connection);
  }

  // Connections opened so far.
  std::size_t opened() const { return opened_; }
  // Bodies sent whole so far.
  std::size_t posted() const { return posted_; }

 private:
  struct Connection {
    std::string source;
    int fd = -1;
    std::size_t sent = 0;  // of the body
    Clock::time_point started{};
  };

  void close(Connection& connection) {
    if (connection.fd >= 0) ::close(connection.fd);
    connection.fd = -1;
  }

  void open(Connection& connection) {
    connection.fd = connect_from(port_, connection.source);
    connection.started = Clock::now();
    const std::string head = "POST /iclock/cdata?SN=MADEUP" + std::to_string(opened_ % 997) +
                             "&table=ATTLOG HTTP/1.1\r\nHost: a\r\nContent-Length: " +
                             std::to_string(body_.size()) + "\r\n\r\n";
    connection.sent = 0;
    ++opened_;
    if (connection.fd >= 0) ::send(connection.fd, head.data(), head.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  // Sends what is due by now; false once the connection is of no more use.
  bool feed(Connection& connection) {
    if (connection.fd < 0) return false;
    const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - connection.started).count();
    const std::size_t due = std::min(body_.size(), plan_.bytes_per_second * static_cast<std::size_t>(elapsed) / 1000);
    while (connection.sent < due) {
      const ssize_t n = ::send(connection.fd, body_.data() + connection.sent, due - connection.sent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
      connection.sent += static_cast<std::size_t>(n);
    }
    if (connection.sent < body_.size()) return true;
    ++posted_;
    return false;
  }

  void run(std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
      for (auto& connection : connections_) {
        if (feed(connection)) continue;
        close(connection);
        open(connection);
      }
      std::unique_lock lock(mutex);
      wake.wait_for(lock, stop, milliseconds(50), [] { return false; });
    }
  }

  uint16_t port_;
  FloodPlan plan_;
  std::string body_;
  std::vector<Connection> connections_;
  std::atomic<std::size_t> opened_ = 0;
  std::atomic<std::size_t> posted_ = 0;
  std::jthread thread_;  // last: stops before the rest goes
};

// What the desk, an accepted terminal and a new terminal get, one try of
// each a round: a desk write through the dispatcher and an upload of one
// new punch (each must succeed), and how many handshakes of new terminals
// (each from an address of its own) are answered with their option block.
struct Service {
  int rounds = 0;
  int handshakes = 0;
  int answered = 0;
};

class Witnesses {
 public:
  Witnesses(TestApp& t, uint16_t port, TerminalSimulator& terminal) : t_(t), port_(port), terminal_(terminal) {}

  void round(Service& service) {
    ++service.rounds;
    t_.ok("save_member", {{"input", {{"fullName", "Desk member " + std::to_string(++written_)}}}});

    terminal_.punch(std::to_string(7000 + ++punched_), "2024-03-05 07:00:00");
    EXPECT_EQ(terminal_.upload().body, "OK") << "upload " << punched_;

    const std::string serial = "NEW" + std::to_string(++newcomers_);
    const auto reply =
        TerminalSimulator(port_, serial, {.source_address = address(3 + newcomers_ / 200, 1 + newcomers_ % 200)})
            .handshake();
    ++service.handshakes;
    if (reply.status == 200 && reply.body.rfind("GET OPTION FROM: " + serial + "\n", 0) == 0) ++service.answered;
  }

  int punched() const { return punched_; }

 private:
  TestApp& t_;
  uint16_t port_;
  TerminalSimulator& terminal_;
  int written_ = 0;
  int punched_ = 0;
  int newcomers_ = 0;
};

// A terminal nobody has accepted yet, at an address of its own, that makes
// each request on a fresh connection, its body in a write of its own. Its
// head leaves a moment after the connection is made (a slow link, a busy
// firmware): until then the gateway has heard nothing on the connection.
class SlowLinkTerminal {
 public:
  SlowLinkTerminal(uint16_t port, std::string serial, std::string source)
      : port_(port), serial_(std::move(serial)), source_(std::move(source)) {}

  // Sends its next request (a handshake, a poll, an upload, in turn) once
  // `head_may_go` answers true, or after half a second (well inside the
  // gateway's wait for a head), and tells whether the gateway answered it as
  // it answers a terminal that waits for acceptance.
  bool request(const std::function<bool()>& head_may_go) {
    struct Exchange {
      const char* method;
      std::string target;
      std::string body;
      int status;
      std::string reply;  // how the reply's body begins
    };
    const std::string line = "9" + std::to_string(sent_) + "\t2024-03-05 07:00:00\t0\t1\n";
    const Exchange exchanges[] = {
        {"GET", "/iclock/cdata?SN=" + serial_ + "&options=all&pushver=2.4.1", "", 200,
         "GET OPTION FROM: " + serial_ + "\n"},
        {"GET", "/iclock/getrequest?SN=" + serial_, "", 200, "OK"},
        // Kept by the terminal until it is accepted.
        {"POST", "/iclock/cdata?SN=" + serial_ + "&table=ATTLOG", line, 503, "ERROR"},
    };
    const Exchange& e = exchanges[sent_++ % 3];
    ClientSocket socket(port_, source_);
    if (!socket.connected()) return false;
    wait_until(head_may_go, milliseconds(500));
    std::string head = std::string(e.method) + " " + e.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!e.body.empty()) head += "Content-Length: " + std::to_string(e.body.size()) + "\r\n";
    if (!socket.send_text(head + "\r\n")) return false;
    if (!e.body.empty()) {
      std::this_thread::sleep_for(milliseconds(15));
      socket.send_text(e.body);
    }
    const auto reply = socket.read_reply();
    return reply.answered && reply.status == e.status && reply.body.rfind(e.reply, 0) == 0;
  }

 private:
  uint16_t port_;
  std::string serial_;
  std::string source_;
  int sent_ = 0;
};

int desk_members(TestApp& t) { return static_cast<int>(count_rows(t, "SELECT COUNT(*) FROM members")); }

}  // namespace

TEST(GatewayFlood, AnUploadFromASerialNotAcceptedAtItsAddressIsAnsweredFromItsHeadAlone) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  accepted_terminal(t, port, "SIM1");  // bound to 127.0.0.1
  const std::string big = std::to_string(gateway::kMaxBodyBytes);
  struct Case {
    const char* name;
    std::string source;
    std::string target;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"made-up serial", address(1, 1), "/iclock/cdata?SN=MADEUP1&table=ATTLOG", 503, "ERROR"},
      {"accepted serial elsewhere", address(1, 2), "/iclock/cdata?SN=SIM1&table=ATTLOG", 503, "ERROR"},
      {"another table", address(1, 3), "/iclock/cdata?SN=MADEUP3&table=OPERLOG", 200, "OK"},
      {"no serial", address(1, 4), "/iclock/cdata?table=ATTLOG", 200, "OK"},
      {"command results", address(1, 5), "/iclock/devicecmd?SN=MADEUP5", 200, "OK"},
  };
  for (const Case& c : cases) {
    ClientSocket socket(port, c.source);
    // The head alone, announcing 2 MiB that never come: answered all the same.
    ASSERT_TRUE(socket.send_text("POST " + c.target + " HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: " +
                                 big + "\r\n\r\n"))
        << c.name;
    const auto reply = socket.read_reply();
    ASSERT_TRUE(reply.answered) << c.name;
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.body, c.body) << c.name;
    // The unread body cannot hold the connection: it ends with the answer.
    EXPECT_EQ(reply.headers.at("connection"), "close") << c.name;
    EXPECT_TRUE(wait_until([&] { return socket.closed_by_peer(); })) << c.name;
  }
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), 0);
  // The made-up serial still waits for acceptance where it was heard from,
  // and the accepted terminal's binding is untouched.
  EXPECT_TRUE(wait_until([&] { return shown_address(t, "MADEUP1") == address(1, 1); }));
  EXPECT_EQ(overview_row(t, "SIM1")["lastIp"], "127.0.0.1");
}

TEST(GatewayFlood, TwoMebibyteBodiesUnderMadeUpSerialsHoldUpNeitherTheDeskNorTheTerminals) {
  TestApp t;
  const uint16_t port = start_gateway(t);
  auto terminal = accepted_terminal(t, port, "SIM1");  // leaves the owner signed in
  Witnesses witnesses(t, port, terminal);

  // Twenty hosts, two connections each, each posting one 2 MiB body after
  // another as fast as a local network carries them.
  UploadFlood flood(port, {.hosts = 20, .connections_per_host = 2, .body_bytes = gateway::kMaxBodyBytes,
                           .bytes_per_second = 16 * gateway::kMaxBodyBytes});
  ASSERT_TRUE(wait_until([&] { return flood.posted() >= 40; }));
  // Rounds for as long as the flood takes to post eighty more.
  const auto posted_before = flood.posted();
  Service flooded;
  while (flooded.handshakes < 10 || (flood.posted() < posted_before + 80 && flooded.handshakes < 100)) {
    witnesses.round(flooded);
  }
  EXPECT_GE(flood.posted(), posted_before + 80);

  // Every desk write and every upload went through while the flood ran;
  // the bodies themselves were never stored.
  EXPECT_EQ(desk_members(t), flooded.rounds);
  EXPECT_GE(flooded.answered * 10, flooded.handshakes * 9) << flooded.answered << " of " << flooded.handshakes;
  EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), witnesses.punched());
}

TEST(GatewayFlood, SlowBodiesFromHostsNobodyAcceptedKeepNeitherANewTerminalOutNorTheDeskWaiting) {
  struct Case {
    const char* name;
    FloodPlan plan;
  };
  // Just above the slow-body line, and at twice it from fewer hosts, each
  // body far longer than the run; and every host of a /24 with one
  // connection each.
  const Case cases[] = {
      {"20 hosts x 8 at 1,300 B/s", {20, 8, 100'000, 1'300}},
      {"6 hosts x 8 at 2 KiB/s", {6, 8, 100'000, 2'048}},
      {"250 hosts x 1 at 1,100 B/s", {250, 1, 100'000, 1'100}},
  };
  for (const Case& c : cases) {
    TestApp t;
    const uint16_t port = start_gateway(t);
    auto terminal = accepted_terminal(t, port, "SIM1");
    Witnesses witnesses(t, port, terminal);
    UploadFlood flood(port, c.plan);
    const auto connections = static_cast<std::size_t>(c.plan.hosts * c.plan.connections_per_host);
    // Every host has been answered and come back a few times: the slots
    // change hands all the while.
    ASSERT_TRUE(wait_until([&] { return flood.opened() >= 4 * connections; })) << c.name;
    Service flooded;
    // Its head goes once the flood has come for more connections than there
    // are slots: the slots have all changed hands meanwhile.
    SlowLinkTerminal slow_link(port, "SLOWLINK9", "127.0.0.9");
    int slow_link_answered = 0;
    for (int i = 0; i < 20; ++i) {
      witnesses.round(flooded);
      const std::size_t opened = flood.opened();
      if (slow_link.request([&] { return flood.opened() >= opened + 3 * gateway::kMaxConnections; })) {
        ++slow_link_answered;
      }
    }
    EXPECT_GE(flooded.answered * 10, flooded.handshakes * 9)
        << c.name << ": " << flooded.answered << " of " << flooded.handshakes;
    EXPECT_GE(slow_link_answered, 18) << c.name << ": a terminal on a slow link got " << slow_link_answered << " of 20";
    EXPECT_EQ(desk_members(t), flooded.rounds) << c.name;
    EXPECT_EQ(count_rows(t, "SELECT COUNT(*) FROM device_events"), witnesses.punched()) << c.name;
  }
}

// What keeps the desk quick under a flood of new serials: each is answered
// from its request's head while the writer is busy, and their contacts are
// noted one at a time, each behind what came to the writer meanwhile. A
// desk call queued while many wait waits for one note at most.
TEST(GatewayFlood, ADeskCallWaitsForOneNoteOfTheNewSerialsAtMost) {
  constexpr int kSerials = 12;  // fewer than the contacts the gateway keeps
  TestApp t;
  const uint16_t port = start_gateway(t);
  accepted_terminal(t, port, "SIM1");
  auto& control = *t.state().gateway;
  const auto waiting_contacts = [&control] {
    std::lock_guard lock(control.mutex);
    return control.contact_order.size();
  };

  // The writer busy with a long desk call.
  std::promise<void> free_writer;
  const auto writer = t.app().db_workers().writer();
  post_quietly(writer, [held = free_writer.get_future().share()] { held.wait(); });
  for (int n = 1; n <= kSerials; ++n) {
    const auto reply = terminal_request(port, "POST", "/iclock/cdata?SN=MADEUP" + std::to_string(n) + "&table=ATTLOG",
                                        "1001\t2024-03-05 07:08:09\t0\t1\n", 1, address(1, n));
    EXPECT_EQ(reply.status, 503) << "serial " << n;
    EXPECT_EQ(reply.body, "ERROR") << "serial " << n;
  }
  ASSERT_EQ(waiting_contacts(), static_cast<std::size_t>(kSerials));

  // The desk's next call, queued behind them all.
  std::promise<std::size_t> desk;
  post_quietly(writer, [&desk, &waiting_contacts] { desk.set_value(waiting_contacts()); });
  free_writer.set_value();
  auto desk_ran = desk.get_future();
  ASSERT_EQ(desk_ran.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_GE(desk_ran.get(), static_cast<std::size_t>(kSerials - 1)) << "notes ran before the desk's call";

  // Every contact is noted after it, where it was heard from.
  EXPECT_TRUE(wait_until([&] { return waiting_contacts() == 0; }));
  for (int n = 1; n <= kSerials; ++n) {
    EXPECT_TRUE(wait_until([&] { return shown_address(t, "MADEUP" + std::to_string(n)) == address(1, n); })) << n;
  }
}
