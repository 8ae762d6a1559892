// Terminal requests through the real gateway on loopback while the queue or
// the accepted list is far larger than any gym makes them, against the bare
// SQLite work they contain:
// - a poll that hands out a command, with 10 and with 1,000,000 commands
//   waiting (half for the polling terminal, half for another one);
// - a one-line upload and a poll of an accepted terminal, with 1 and with
//   100,000 accepted terminals.
// A request should cost the same at either size.

#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/application.hpp"
#include "small_gym.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "db/meta.hpp"
#include "gateway/lifecycle.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal_simulator.hpp"

namespace {

using namespace ombrelin;
using testing_support::TempDir;

constexpr const char* kSerial = "BENCH1";
constexpr const char* kOtherSerial = "BENCH2";

void seed_gym(db::Connection& conn, uint16_t port, int accepted) {
  bench::seed_tenant_and_branch(conn);
  set_app_meta(conn, "setup_complete", "1");
  set_app_meta(conn, "gateway_port", std::to_string(port));
  // The terminals of the run, and as many more bound to other addresses.
  nlohmann::json serials = {kSerial, kOtherSerial};
  nlohmann::json addresses = {{kSerial, "127.0.0.1"}, {kOtherSerial, "127.0.0.2"}};
  for (int i = 2; i < accepted; ++i) {
    const std::string serial = "ACC" + std::to_string(i);
    serials.push_back(serial);
    addresses[serial] = "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." +
                        std::to_string(i % 256);
  }
  set_app_meta(conn, "accepted_terminals", serials.dump());
  set_app_meta(conn, "terminal_addresses", addresses.dump());
}

// Commands of valid form, every other one for the polling terminal.
void queue_commands(db::Connection& conn, int64_t count) {
  db::Transaction tx(conn);
  db::Statement insert(conn,
                       "INSERT INTO device_commands(device_serial, device_user_id, command_type, command_string, "
                       "created_at) VALUES (?1, ?2, 'USERINFO', ?3, ?4)");
  const auto now = now_timestamp();
  for (int64_t i = 0; i < count; ++i) {
    const std::string user = std::to_string(1000 + i % 50000);
    insert.bind(1, i % 2 == 0 ? kSerial : kOtherSerial);
    insert.bind(2, user);
    insert.bind(3, "DATA UPDATE USERINFO PIN=" + user + "\tName=Member " + user);
    insert.bind(4, now);
    insert.exec();
    insert.reset();
  }
  tx.commit();
}

// The program with its gateway listening on loopback, for one benchmark.
struct RunningGateway {
  TempDir dir;
  testing_support::FakeShell shell;
  std::unique_ptr<Application> app;
  uint16_t port = 0;

  RunningGateway(int accepted, int64_t commands) {
    app = std::make_unique<Application>(shell, Application::Options{.show_windows = false, .worker_threads = 2});
    app->open(DataFolderLock::take(dir.path(), "bench"));
    port = testing_support::free_loopback_port();
    {
      auto conn = app->state().db->lock();
      seed_gym(*conn, port, accepted);
      queue_commands(*conn, commands);
    }
    app->state().gateway->listen.address = "127.0.0.1";
    app->restart_gateway();
    while (gateway_status(*app->state().gateway).state != "RUNNING")
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~RunningGateway() { app->shutdown(); }

  testing_support::HttpReply poll() const {
    return testing_support::terminal_request(port, "GET", std::string("/iclock/getrequest?SN=") + kSerial);
  }
};

void BM_PollHandingOutThroughGateway(benchmark::State& state) {
  RunningGateway gateway(2, state.range(0));
  for (auto _ : state) {
    const auto reply = gateway.poll();
    if (reply.body.rfind("C:", 0) != 0) state.SkipWithError(("no command handed out: " + reply.body).c_str());
  }
}

// The poll's statements on a bare connection: expiry, choice, hand-out.
void BM_PollHandingOutBare(benchmark::State& state) {
  TempDir dir;
  auto conn = db::open_database(dir.path() / db::kDatabaseFileName);
  db::run_migrations(*conn);
  seed_gym(*conn, 0, 2);
  queue_commands(*conn, state.range(0));
  db::Statement expire(*conn,
                       "UPDATE device_commands SET status = 'FAILED', return_code = 'NO_REPLY', completed_at = ?1 "
                       "WHERE status = 'SENT' AND attempts >= ?2 AND sent_at < ?3");
  db::Statement choose(*conn,
                       "SELECT id, command_string FROM device_commands WHERE device_serial = ?1 AND status = "
                       "'PENDING' ORDER BY id LIMIT 1");
  db::Statement hand_out(*conn,
                         "UPDATE device_commands SET status = 'SENT', sent_at = ?1, attempts = attempts + 1 WHERE id = ?2");
  for (auto _ : state) {
    const auto now = now_timestamp();
    expire.bind(1, now);
    expire.bind(2, 5);
    expire.bind(3, utc_timestamp(std::chrono::system_clock::now() - std::chrono::seconds(60)));
    expire.exec();
    expire.reset();
    choose.bind(1, kSerial);
    if (!choose.executeStep()) state.SkipWithError("nothing to hand out");
    const int64_t id = choose.getColumn(0).getInt64();
    choose.reset();
    hand_out.bind(1, now);
    hand_out.bind(2, id);
    hand_out.exec();
    hand_out.reset();
  }
}

// Iterations stay within the commands the small queue holds for the
// polling terminal.
BENCHMARK(BM_PollHandingOutThroughGateway)->Arg(10)->Arg(1'000'000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PollHandingOutBare)->Arg(10)->Arg(1'000'000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UploadAndPollWithAcceptedTerminals(benchmark::State& state) {
  RunningGateway gateway(static_cast<int>(state.range(0)), 0);
  int punch = 0;
  for (auto _ : state) {
    const std::string line = std::to_string(7000 + ++punch) + "\t2024-03-05 07:00:00\t0\t1\n";
    const auto upload = testing_support::terminal_request(
        gateway.port, "POST", std::string("/iclock/cdata?SN=") + kSerial + "&table=ATTLOG", line);
    if (upload.body != "OK") state.SkipWithError(("upload answered " + upload.body).c_str());
    if (gateway.poll().body != "OK") state.SkipWithError("poll answered otherwise");
  }
}

// The one raw punch the upload stores, on a bare connection.
void BM_OneLineUploadBare(benchmark::State& state) {
  TempDir dir;
  auto conn = db::open_database(dir.path() / db::kDatabaseFileName);
  db::run_migrations(*conn);
  seed_gym(*conn, 0, static_cast<int>(state.range(0)));
  db::Statement insert(*conn,
                       "INSERT INTO device_events(id, device_serial, device_user_id, scanned_at, raw_line, "
                       "received_at, match_status) VALUES (?1, ?2, ?3, '2024-03-05T07:00:00', ?4, ?5, "
                       "'UNKNOWN_USER')");
  int punch = 0;
  for (auto _ : state) {
    const std::string user = std::to_string(7000 + ++punch);
    const std::string line = user + "\t2024-03-05 07:00:00\t0\t1";
    db::Transaction tx(*conn);
    insert.bind(1, crypto::sha256_hex(std::string(kSerial) + "\n" + line));
    insert.bind(2, kSerial);
    insert.bind(3, user);
    insert.bind(4, line);
    insert.bind(5, now_timestamp());
    insert.exec();
    insert.reset();
    tx.commit();
  }
}

BENCHMARK(BM_UploadAndPollWithAcceptedTerminals)->Arg(2)->Arg(100'000)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OneLineUploadBare)->Arg(2)->Arg(100'000)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
