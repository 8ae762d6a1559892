// One upload of 50,000 attendance lines through the real gateway on
// loopback, against inserting the same rows into the same tables with bare
// prepared statements in one transaction. Prints lines per second for both
// and their ratio.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

#include "app/application.hpp"
#include "small_gym.hpp"
#include "core/crypto.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"
#include "db/meta.hpp"
#include "gateway/attlog_records.hpp"
#include "gateway/lifecycle.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal_simulator.hpp"

namespace {

using namespace ombrelin;
using testing_support::TempDir;

constexpr int kLines = 50000;
constexpr int kMembers = 400;
constexpr int kStaff = 20;
constexpr const char* kSerial = "BENCH1";

// Member numbers 1..400, staff numbers 501..520, and numbers of nobody; one
// punch a minute apart per person, so no scan repeats another.
std::string upload_body() {
  std::string body;
  for (int i = 0; i < kLines; ++i) {
    const int person = i % 500;
    // person 0..399 maps to member number 1..400, 400..419 to staff number 501..520, and 420..499
    // to 1420..1499, which matches nobody; for example, person 405 gives 506.
    const int user = person < kMembers ? person + 1 : person < kMembers + kStaff ? person + 101 : person + 1000;
    // Each person punches once every 500 lines, a minute later each time. 50,000 lines give
    // minutes 0..99, all on 1 March; i = 31,000 gives minute 62, '2024-03-01 01:02:00'.
    const int minute_of_run = i / 500;
    char line[64];
    std::snprintf(line, sizeof line, "%d\t2024-03-%02d %02d:%02d:00\t0\t1\n", user, 1 + minute_of_run / 1440 % 28,
                  minute_of_run / 60 % 24, minute_of_run % 60);
    body += line;
  }
  return body;
}

void seed_gym(db::Connection& conn, uint16_t port) {
  const auto now = now_timestamp();
  bench::seed_tenant_and_branch(conn);
  // The owner row is inserted before the transaction opens; everything after it commits together.
  db::execute(conn,
              "INSERT INTO users(id, tenant_id, branch_id, full_name, username, role, password_hash, created_at, "
              "updated_at) VALUES ('owner', 't', 'b', 'Owner', 'owner', 'OWNER', 'x', ?1, ?1)",
              now);
  db::Transaction tx(conn);
  for (int m = 1; m <= kMembers; ++m) {
    const auto id = "m" + std::to_string(m);
    db::execute(conn,
                "INSERT INTO members(id, tenant_id, branch_id, member_code, full_name, joined_at, created_at, "
                "updated_at) VALUES (?1, 't', 'b', ?1, ?2, '2024-01-01', ?3, ?3)",
                id, "Member " + std::to_string(m), now);
    db::execute(conn,
                "INSERT INTO member_subscriptions(id, tenant_id, branch_id, member_id, package_name, price, currency, "
                "start_date, end_date, created_at, updated_at) "
                "VALUES (?1, 't', 'b', ?1, 'Monthly', 10, 'LKR', '2024-01-01', '2024-12-31', ?2, ?2)",
                id, now);
    db::execute(conn,
                "INSERT INTO biometric_mappings(id, tenant_id, branch_id, member_id, device_user_id, "
                "fingerprint_status, created_at, updated_at) VALUES (?1, 't', 'b', ?1, ?2, 'LINKED', ?3, ?3)",
                id, std::to_string(m), now);
  }
  for (int s = 1; s <= kStaff; ++s) {
    const auto id = "s" + std::to_string(s);
    db::execute(conn,
                "INSERT INTO users(id, tenant_id, branch_id, full_name, username, role, password_hash, created_at, "
                "updated_at) VALUES (?1, 't', 'b', ?2, ?1, 'TRAINER', 'x', ?3, ?3)",
                id, "Staff " + std::to_string(s), now);
    // Staff terminal numbers are kMembers + 100 + s, so s1..s20 get 501..520, matching the upload.
    db::execute(conn,
                "INSERT INTO staff_device_users(id, tenant_id, branch_id, user_id, device_user_id, "
                "fingerprint_status, created_at, updated_at) VALUES (?1, 't', 'b', ?1, ?2, 'LINKED', ?3, ?3)",
                id, std::to_string(kMembers + 100 + s), now);
  }
  set_app_meta(conn, "setup_complete", "1");
  set_app_meta(conn, "gateway_port", std::to_string(port));
  set_app_meta(conn, "duplicate_scan_window_minutes", "2");
  set_app_meta(conn, "accepted_terminals", std::string("[\"") + kSerial + "\"]");
  set_app_meta(conn, "terminal_addresses", std::string("{\"") + kSerial + "\":\"127.0.0.1\"}");
  tx.commit();
}

void BM_UploadThroughGateway(benchmark::State& state) {
  const std::string body = upload_body();
  for (auto _ : state) {
    // A fresh data folder and application per iteration; seeding, start-up and the wait for
    // RUNNING stay outside the timing.
    state.PauseTiming();
    TempDir dir;
    testing_support::FakeShell shell;
    auto app = std::make_unique<Application>(shell, Application::Options{.show_windows = false, .worker_threads = 2});
    app->open(DataFolderLock::take(dir.path(), "bench"));
    const uint16_t port = testing_support::free_loopback_port();
    {
      auto conn = app->state().db->lock();
      seed_gym(*conn, port);
    }
    app->state().gateway->listen.address = "127.0.0.1";
    app->restart_gateway();
    // restart_gateway returns before the listener is up, so the status is polled every 2 ms until
    // it reports RUNNING.
    while (gateway_status(*app->state().gateway).state != "RUNNING")
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    state.ResumeTiming();

    // Only this POST of all 50,000 lines is timed.
    auto reply = testing_support::terminal_request(port, "POST",
                                                   std::string("/iclock/cdata?SN=") + kSerial + "&table=ATTLOG", body);
    // Shutdown is paused, but dir, shell and app are destroyed at the end of the loop body, after
    // timing resumes.
    state.PauseTiming();
    if (reply.body != "OK") state.SkipWithError(("gateway answered " + reply.body).c_str());
    app->shutdown();
    state.ResumeTiming();
  }
  // kIsIterationInvariantRate multiplies kLines by the iteration count and divides by the elapsed
  // time, giving lines per second.
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(kLines), benchmark::Counter::kIsIterationInvariantRate);
}

// The rows the upload writes, written directly: every raw punch, a check-in
// per member punch, a working-day upsert per staff punch.
void BM_BareInserts(benchmark::State& state) {
  const std::string body = upload_body();
  // Parsing happens once, outside the timing, so only the inserts are measured.
  const auto records = gateway::parse_attlog_records(body);
  for (auto _ : state) {
    state.PauseTiming();
    TempDir dir;
    auto conn = db::open_database(dir.path() / db::kDatabaseFileName);
    db::run_migrations(*conn);
    seed_gym(*conn, 0);
    state.ResumeTiming();

    db::Transaction tx(*conn);
    // The raw event id is the SHA-256 of serial and line, so INSERT OR IGNORE drops a line seen
    // twice.
    db::Statement raw(*conn,
                      "INSERT OR IGNORE INTO device_events(id, device_serial, device_user_id, scanned_at, raw_line, "
                      "received_at, match_status, attendance_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    db::Statement check_in(*conn,
                           "INSERT INTO attendance(id, tenant_id, branch_id, member_id, attendee_type, scanned_at, "
                           "method, device_serial, external_event_id, access_status, created_at) "
                           "VALUES (?1, 't', 'b', ?2, 'MEMBER', ?3, 'FINGERPRINT', ?4, ?5, 'OK', ?6)");
    // One row per staff member per day, using the first ten characters of the scan. A later punch
    // keeps the earliest first_in and raises last_out: punches at 00:05 and then 00:06 give
    // first_in 00:05 and last_out 00:06, because COALESCE falls back to first_in.
    db::Statement staff_day(*conn,
                            "INSERT INTO staff_attendance(id, tenant_id, branch_id, user_id, work_date, first_in, "
                            "method, created_at, updated_at) VALUES (?1, 't', 'b', ?2, substr(?3, 1, 10), ?3, "
                            "'FINGERPRINT', ?4, ?4) ON CONFLICT(user_id, work_date) DO UPDATE SET "
                            "first_in = MIN(first_in, excluded.first_in), last_out = MAX(COALESCE(last_out, first_in), "
                            "excluded.first_in), updated_at = "
                            "excluded.updated_at");
    const auto now = now_timestamp();
    for (const auto& record : records) {
      // The number picks the path: 1..400 is a member check-in, 401..520 a staff day (the body
      // yields only 501..520), and anything higher stays UNKNOWN_USER.
      const int user = std::stoi(record.device_user_id);
      const std::string event_id = crypto::sha256_hex(std::string(kSerial) + "\n" + record.raw_line);
      std::optional<std::string> attendance_id;
      std::string status = "UNKNOWN_USER";
      if (user <= kMembers) {
        attendance_id = new_id();
        check_in.bind(1, *attendance_id);
        check_in.bind(2, "m" + std::to_string(user));
        check_in.bind(3, record.scanned_at);
        check_in.bind(4, kSerial);
        check_in.bind(5, event_id);
        check_in.bind(6, now);
        check_in.exec();
        check_in.reset();
        status = "MATCHED";
      } else if (user <= kMembers + 100 + kStaff) {
        staff_day.bind(1, new_id());
        // Staff number 506 maps to user s6.
        staff_day.bind(2, "s" + std::to_string(user - kMembers - 100));
        staff_day.bind(3, record.scanned_at);
        staff_day.bind(4, now);
        staff_day.exec();
        staff_day.reset();
        status = "MATCHED";
      }
      raw.bind(1, event_id);
      raw.bind(2, kSerial);
      raw.bind(3, record.device_user_id);
      raw.bind(4, record.scanned_at);
      raw.bind(5, record.raw_line);
      raw.bind(6, now);
      raw.bind(7, status);
      // Only member punches carry the check-in id; staff and unknown punches take the one-argument
      // bind.
      if (attendance_id) {
        raw.bind(8, *attendance_id);
      } else {
        raw.bind(8);
      }
      raw.exec();
      raw.reset();
    }
    tx.commit();
  }
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(kLines), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_UploadThroughGateway)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BareInserts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Keeps each benchmark's rate so the ratio can be printed after the run.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  // Records each run's lines_per_second under its function name, then prints the run as usual.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      auto it = run.counters.find("lines_per_second");
      if (it != run.counters.end()) rates_[run.run_name.function_name] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& rates() const { return rates_; }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& rates = reporter.rates();
  auto gateway = rates.find("BM_UploadThroughGateway");
  auto bare = rates.find("BM_BareInserts");
  // The ratio is printed only when both benchmarks ran and the gateway rate is above zero, so the
  // division cannot be by zero.
  if (gateway != rates.end() && bare != rates.end() && gateway->second > 0) {
    std::printf("gateway upload: %.0f lines/s\nbare inserts:   %.0f lines/s\nbare / gateway: %.2f\n", gateway->second,
                bare->second, bare->second / gateway->second);
  }
  return 0;
}
