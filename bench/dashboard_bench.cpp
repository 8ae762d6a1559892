// dashboard_summary on a large gym (20,000 members, 2,000,000 check-ins over
// about a year) through the dispatcher, against the bare SQL it runs, and
// against the same queries with the day filters written as substr()
// comparisons that no index can serve.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "app/application.hpp"
#include "db/sql.hpp"
#include "core/clock.hpp"
#include "state/guards.hpp"

namespace {

using namespace ombrelin;
namespace fs = std::filesystem;

// A shell that drops every event and window request, so the application runs headless;
// enable_autostart reports success to any caller that asks.
class QuietShell : public ShellHandle {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
  void emit_to(std::string_view, std::string_view, const nlohmann::ordered_json&) override {}
  void show_main_window() override {}
  void close_window(std::string_view) override {}
  bool enable_autostart() override { return true; }
};

// 20,000 members fit the six-digit ids printf('m%06d') builds; 2,000,000 check-ins spread over 365
// days give about 5,480 a day.
constexpr int kMembers = 20'000;
constexpr int kCheckIns = 2'000'000;

// All inserts run in one transaction, so the two million rows are committed once.
void fill(db::Connection& conn) {
  db::Transaction tx(conn);
  conn.exec(
      "INSERT INTO tenant(id, name, currency, created_at, updated_at) VALUES ('t', 'Bench Gym', 'LKR', 'x', 'x');"
      "INSERT INTO branch(id, tenant_id, name, timezone, created_at, updated_at) "
      "VALUES ('b', 't', 'Main', 'UTC', 'x', 'x');"
      "INSERT INTO app_meta(key, value) VALUES ('setup_complete', '1');"
      "INSERT INTO users(id, tenant_id, full_name, username, role, password_hash, created_at, updated_at) "
      "VALUES ('owner', 't', 'Owner', 'owner', 'OWNER', 'x', 'x', 'x');");
  // The recursive CTE counts 1..kMembers; every twentieth member is SUSPENDED, leaving 19,000
  // ACTIVE.
  conn.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kMembers) + ") "
      "INSERT INTO members(id, tenant_id, branch_id, member_code, full_name, status, joined_at, card_code, "
      "created_at, updated_at) SELECT printf('m%06d', i), 't', 'b', printf('M%06d', i), printf('Member %d', i), "
      "CASE WHEN i % 20 = 0 THEN 'SUSPENDED' ELSE 'ACTIVE' END, 'x', printf('MRM-%010X', i), 'x', 'x' FROM n;");
  // One subscription per member, with end_date spread from 45 days ago to 44 days ahead:
  // substr(id, 2) strips the 'm', so m000045 gives 45 % 90 - 45 = 0, ending today.
  conn.exec(
      "INSERT INTO member_subscriptions(id, tenant_id, branch_id, member_id, package_name, price, currency, "
      "start_date, end_date, status, created_at, updated_at) "
      "SELECT 's' || id, 't', 'b', id, 'Monthly', 1500, 'LKR', '2020-01-01', "
      "date('now', 'localtime', ((CAST(substr(id, 2) AS INTEGER) % 90) - 45) || ' days'), 'ACTIVE', 'x', 'x' "
      "FROM members;");
  // Member ids cycle through all 20,000 members, and the day offset is i % 365. For i = 400: 35
  // days ago, hour (400 / 365) % 24 = 1, minute 400 % 60 = 40, second (400 / 7) % 60 = 57, giving
  // 'T01:40:57'.
  conn.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kCheckIns) + ") "
      "INSERT INTO attendance(id, tenant_id, branch_id, member_id, scanned_at, method, access_status, created_at) "
      "SELECT printf('a%08d', i), 't', 'b', printf('m%06d', 1 + i % " + std::to_string(kMembers) + "), "
      "date('now', 'localtime', '-' || (i % 365) || ' days') || printf('T%02d:%02d:%02d', (i / 365) % 24, "
      "i % 60, (i / 7) % 60), 'FINGERPRINT', 'OK', 'x' FROM n;");
  // 200,000 terminal events at 10:00 on each of the last 365 days; every tenth is UNKNOWN_USER,
  // which feeds the unknown-scan count.
  conn.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
      "INSERT INTO device_events(id, device_serial, device_user_id, scanned_at, raw_line, received_at, match_status) "
      "SELECT printf('e%08d', i), 'SN1', printf('%d', 10000 + i % 500), "
      "date('now', 'localtime', '-' || (i % 365) || ' days') || 'T10:00:00', 'x', 'x', "
      "CASE WHEN i % 10 = 0 THEN 'UNKNOWN_USER' ELSE 'MATCHED' END FROM n;");
  // Every third member's payment is PENDING with no paid_at. Due dates run from 30 days back to 29
  // ahead; paid ones are stamped at noon 0..59 days ago, so some fall today and this month.
  conn.exec(
      "INSERT INTO payments(id, tenant_id, branch_id, member_id, description, amount, currency, status, due_date, "
      "paid_at, created_at, updated_at) SELECT 'p' || id, 't', 'b', id, 'Plan', 1500, 'LKR', "
      "CASE WHEN CAST(substr(id, 2) AS INTEGER) % 3 = 0 THEN 'PENDING' ELSE 'PAID' END, "
      "date('now', 'localtime', ((CAST(substr(id, 2) AS INTEGER) % 60) - 30) || ' days'), "
      "CASE WHEN CAST(substr(id, 2) AS INTEGER) % 3 = 0 THEN NULL ELSE "
      "date('now', 'localtime', '-' || (CAST(substr(id, 2) AS INTEGER) % 60) || ' days') || 'T12:00:00' END, "
      "'x', 'x' FROM members;");
  tx.commit();
  // No ANALYZE: the program's own connection may never have statistics, and
  // the queries must keep their plans without them.
}

// Members are destroyed in reverse order, so the shell outlives app and the folder outlives both.
struct Gym {
  fs::path dir;
  QuietShell shell;
  std::unique_ptr<Application> app;

  Gym() {
    // mkdtemp rewrites the XXXXXX in the buffer it is given, which is why pattern.data() is passed
    // rather than a temporary.
    std::string pattern = (fs::temp_directory_path() / "ombrelin-bench-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    app = std::make_unique<Application>(shell, Application::Options{.show_windows = false, .worker_threads = 2});
    app->open(DataFolderLock::take(dir, "bench"));
    {
      // The connection lock is held only inside this block, so it is released before set_session
      // and before any benchmark locks it again.
      auto conn = app->state().db->lock();
      fill(*conn);
    }
    // The owner is signed in so the dispatched dashboard_summary runs with the OWNER role.
    set_session(app->state(), SessionUser{"owner", "Owner", "owner", "OWNER"});
  }
  ~Gym() {
    // The application shuts down before the folder it holds open is removed; remove_all reports
    // failure through ec instead of throwing.
    app->shutdown();
    app.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// A function-local static, so the costly fill runs once, on the first benchmark that asks, and all
// three benchmarks share the same data.
Gym& gym() {
  static Gym instance;
  return instance;
}

// Bumps the last character so [prefix, upper(prefix)) covers every string starting with prefix:
// "2024-03-05" gives "2024-03-06", "2024-03" gives "2024-04". A trailing '9' becomes ':', which
// still sorts after every digit. The prefix must not be empty.
std::string upper(std::string prefix) {
  prefix.back() = static_cast<char>(prefix.back() + 1);
  return prefix;
}

// The statements the summary runs, with their parameters; `indexed` picks
// the range form of the day filters, otherwise the substr() form.
int64_t run_bare_queries(db::Connection& conn, bool indexed) {
  const Date today_value = today_date();
  const std::string today = format_date(today_value);
  const std::string soon = format_date(add_days(today_value, 7));
  const std::string month = today.substr(0, 7);
  // 29 days back plus today makes a 30-day window; start7 does the same for seven days.
  const std::string start30 = format_date(add_days(today_value, -29));
  const std::string start7 = format_date(add_days(today_value, -6));
  // Each member's latest active subscription end date; the three counts below append a comparison
  // to it: still active, ending within seven days, expired.
  const std::string plan =
      "SELECT COUNT(*) FROM members m WHERE m.status = 'ACTIVE' AND (SELECT MAX(end_date) FROM "
      "member_subscriptions s WHERE s.member_id = m.id AND s.status = 'ACTIVE')";
  // Every first column is added into sink and returned, so the optimiser cannot drop the query
  // work.
  int64_t sink = 0;
  // The extra arguments bind in order as ?1, ?2.
  auto count = [&](const std::string& sql, auto... args) {
    auto s = db::statement(conn, sql, args...);
    while (s.executeStep()) sink += s.getColumn(0).getInt64();
  };
  count("SELECT COUNT(*) FROM members WHERE status = 'ACTIVE'");
  count(plan + " >= ?1", today);
  count(plan + " BETWEEN ?1 AND ?2", today, soon);
  count(plan + " < ?1", today);
  if (indexed) {
    // The range form lets an index on scanned_at serve the filter; upper(today) makes the bound
    // exclusive of tomorrow.
    count("SELECT COUNT(*) FROM attendance WHERE scanned_at >= ?1 AND scanned_at < ?2", today, upper(today));
    count("SELECT COUNT(*) FROM device_events WHERE match_status = 'UNKNOWN_USER' AND scanned_at >= ?1 "
          "AND scanned_at < ?2", today, upper(today));
  } else {
    count("SELECT COUNT(*) FROM attendance WHERE substr(scanned_at, 1, 10) = ?1", today);
    count("SELECT COUNT(*) FROM device_events WHERE match_status = 'UNKNOWN_USER' AND substr(scanned_at, 1, 10) = ?1",
          today);
  }
  count("SELECT COALESCE(SUM(amount), 0), COUNT(*) FROM payments WHERE status = 'PENDING' AND due_date <= ?1", today);
  if (indexed) {
    count("SELECT COALESCE(SUM(amount), 0) FROM payments WHERE status = 'PAID' AND paid_at >= ?1 AND paid_at < ?2",
          today, upper(today));
    // The month bound works the same way: paid_at '2024-03-15T12:00:00' lies in ['2024-03',
    // '2024-04').
    count("SELECT COALESCE(SUM(amount), 0) FROM payments WHERE status = 'PAID' AND paid_at >= ?1 AND paid_at < ?2",
          month, upper(month));
  } else {
    count("SELECT COALESCE(SUM(amount), 0) FROM payments WHERE status = 'PAID' AND substr(paid_at, 1, 10) = ?1",
          today);
    count("SELECT COALESCE(SUM(amount), 0) FROM payments WHERE status = 'PAID' AND substr(paid_at, 1, 7) = ?1",
          month);
  }
  count("SELECT length(currency) FROM tenant LIMIT 1");
  // The daily-count query runs twice, once for the 30-day window and once for the 7-day window.
  for (const auto& start : {start30, start7}) {
    if (indexed) {
      count("SELECT COUNT(*), substr(scanned_at, 1, 10) AS d FROM attendance WHERE scanned_at >= ?1 "
            "AND scanned_at < ?2 GROUP BY d", start, upper(today));
    } else {
      count("SELECT COUNT(*), substr(scanned_at, 1, 10) AS d FROM attendance WHERE substr(scanned_at, 1, 10) >= ?1 "
            "GROUP BY d", start);
    }
  }
  count("SELECT length(value) FROM app_meta WHERE key = 'opening_hours'");
  // Both forms select today only: the range form by [today, upper(today)), the substr form by
  // today <= day <= today.
  const std::string recent_filter = indexed ? "WHERE a.scanned_at >= ?1 AND a.scanned_at < ?2 "
                                            : "WHERE substr(a.scanned_at, 1, 10) >= ?1 AND substr(a.scanned_at, 1, 10) <= ?2 ";
  count("SELECT length(a.id), a.member_id, m.full_name, m.member_code, a.scanned_at, a.method, a.access_status, "
        "a.device_serial FROM attendance a JOIN members m ON m.id = a.member_id " + recent_filter +
            "ORDER BY a.scanned_at DESC LIMIT 12",
        today, indexed ? upper(today) : today);
  return sink;
}

void BM_DashboardSummaryCommand(benchmark::State& state) {
  auto& g = gym();
  for (auto _ : state) {
    std::promise<Answer> answered;
    auto answer = answered.get_future();
    // The answer comes back through the callback, so the promise makes each iteration wait for the
    // full command.
    dispatch(*g.app, "dashboard_summary", nlohmann::json::object(),
             [&answered](Answer a) { answered.set_value(std::move(a)); });
    auto result = answer.get();
    // A failed command stops the benchmark with its JSON rather than timing an error path.
    if (!result.ok) state.SkipWithError(result.json.c_str());
    benchmark::DoNotOptimize(result.json.data());
  }
}

void BM_BareSqlIndexedRanges(benchmark::State& state) {
  auto& g = gym();
  for (auto _ : state) {
    // The connection lock is held across the whole batch, as the command would hold it.
    auto conn = g.app->state().db->lock();
    benchmark::DoNotOptimize(run_bare_queries(*conn, true));
  }
}

void BM_BareSqlSubstrFilters(benchmark::State& state) {
  auto& g = gym();
  for (auto _ : state) {
    auto conn = g.app->state().db->lock();
    benchmark::DoNotOptimize(run_bare_queries(*conn, false));
  }
}

BENCHMARK(BM_DashboardSummaryCommand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSqlIndexedRanges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSqlSubstrFilters)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
