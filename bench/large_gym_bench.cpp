// Speed at a large gym (20,000 members, 2,000,000 check-ins; see
// large_gym.sql): each thing the front desk and the terminals wait for,
// measured through the program's own paths and against its floor (the bare
// SQLite work or the plain file operation it contains) in the same run. The
// table printed at the end gives each row as a ratio to its floor.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <sqlite3.h>

#include "app/application.hpp"
#include "attendance/attendance_rows.hpp"
#include "attendance/member_attendance.hpp"
#include "core/crypto.hpp"
#include "db/gym.hpp"
#include "core/ids.hpp"
#include "core/clock.hpp"
#include "dashboard/commands.hpp"
#include "db/meta.hpp"
#include "gateway/attlog_records.hpp"
#include "gateway/lifecycle.hpp"
#include "large_gym.hpp"
#include "members/member_rows.hpp"
#include "payments/payment_rows.hpp"
#include "state/guards.hpp"
#include "support/file_size_watch.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal_simulator.hpp"
#include "terminals/terminal_acceptance.hpp"
#include "users/secrets.hpp"

extern char** environ;

namespace {

using namespace ombrelin;
namespace fs = std::filesystem;
using testing_support::TempDir;
using Clock = std::chrono::steady_clock;

constexpr const char* kOwnerId = "00000001-1111-4222-8333-000000001eef";
constexpr const char* kTerminal = "ZKB1230001";
constexpr int kUploadLines = 50'000;

// One request on a fresh loopback connection, waiting as long as the
// gateway takes: a big upload outlasts the test terminal's patience.
std::string http_request(uint16_t port, boost::beast::http::verb method, const std::string& target,
                         const std::string& body = "") {
  namespace http = boost::beast::http;
  boost::asio::io_context io;
  boost::beast::tcp_stream stream(io);
  stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> request{method, target, 11};
  request.set(http::field::host, "127.0.0.1");
  request.body() = body;
  request.prepare_payload();
  http::write(stream, request);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  boost::beast::error_code ignored;
  stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  return response.body();
}

std::string upload(uint16_t port, const std::string& body) {
  return http_request(port, boost::beast::http::verb::post,
                      std::string("/iclock/cdata?SN=") + kTerminal + "&table=ATTLOG", body);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class QuietShell : public ShellHandle {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
  void emit_to(std::string_view, std::string_view, const nlohmann::ordered_json&) override {}
  void show_main_window() override {}
  void close_window(std::string_view) override {}
  bool enable_autostart() override { return true; }
};

// The program opened on a private copy of the gym, the owner signed in,
// optionally with the terminal gateway listening on loopback.
class Session {
 public:
  explicit Session(bool with_gateway = false) {
    app_ = std::make_unique<Application>(shell_, Application::Options{.show_windows = false, .worker_threads = 3});
    app_->open(DataFolderLock::take(copy_.dir(), "bench"));
    set_session(app_->state(), SessionUser{kOwnerId, "Owner", "staff1", "OWNER"});
    if (with_gateway) start_gateway();
  }
  ~Session() { app_->shutdown(); }

  Application& app() { return *app_; }
  uint16_t port() const { return port_; }
  const fs::path& dir() const { return copy_.dir(); }

  // The command's answer as the pages receive it (JSON text); throws when
  // the command failed.
  std::string call(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    std::promise<Answer> answered;
    auto answer = answered.get_future();
    dispatch(*app_, name, args, [&answered](Answer a) { answered.set_value(std::move(a)); });
    auto result = answer.get();
    if (!result.ok) throw std::runtime_error(name + ": " + result.json);
    return std::move(result.json);
  }

 private:
  void start_gateway() {
    port_ = testing_support::free_loopback_port();
    {
      auto conn = app_->state().db->lock();
      set_app_meta(*conn, "gateway_port", std::to_string(port_));
    }
    app_->state().gateway->listen.address = "127.0.0.1";
    app_->restart_gateway();
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (gateway_status(*app_->state().gateway).state != "RUNNING") {
      if (Clock::now() > deadline) throw std::runtime_error("the gateway did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  bench::GymCopy copy_;
  QuietShell shell_;
  std::unique_ptr<Application> app_;
  uint16_t port_ = 0;
};

// One copy for everything that only reads (and the create_backup audit row).
Session& reader() {
  static Session session(true);
  return session;
}

double median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

double p99(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const std::size_t index = (samples.size() * 99 + 99) / 100 - 1;
  return samples[std::min(index, samples.size() - 1)];
}

// ---- list_members ----

// Like the other lists, both sides run once before they are timed, so
// neither pays for filling a read connection's page cache the other filled.
void BM_ListMembers(benchmark::State& state) {
  auto& s = reader();
  std::string answer = s.call("list_members");
  for (auto _ : state) answer = s.call("list_members");
  state.counters["rows"] = static_cast<double>(nlohmann::json::parse(answer).size());
}

// Any commit makes every read connection drop its page cache (SQLite's WAL
// readers keep a cache only while the file has not changed), so at a desk
// where check-ins arrive the list often starts cold. A one-row write of the
// bench's own key comes before each timed call, untimed, on both sides.
void touch_the_file(Session& s) {
  static int64_t writes = 0;
  auto conn = s.app().state().db->lock();
  set_app_meta(*conn, "bench_touch", std::to_string(++writes));
}

void BM_ListMembersAfterAWrite(benchmark::State& state) {
  auto& s = reader();
  std::string answer;
  for (auto _ : state) {
    state.PauseTiming();
    touch_the_file(s);
    state.ResumeTiming();
    answer = s.call("list_members");
  }
  state.counters["rows"] = static_cast<double>(nlohmann::json::parse(answer).size());
}

// What the members screen asks for first when it opens: a window's rows.
void BM_ListMembersFirstRows(benchmark::State& state) {
  auto& s = reader();
  benchmark::DoNotOptimize(s.call("list_members", {{"limit", 60}}).size());
  for (auto _ : state) benchmark::DoNotOptimize(s.call("list_members", {{"limit", 60}}).size());
}

// A member's whole name, as the search sends it once the typing pauses.
void BM_ListMembersByName(benchmark::State& state) {
  auto& s = reader();
  const auto named = nlohmann::json::parse(s.call("list_members", {{"limit", 800}}));
  const std::string name = named.back()["fullName"];
  std::string answer;
  for (auto _ : state) answer = s.call("list_members", {{"search", name}});
  state.counters["rows"] = static_cast<double>(nlohmann::json::parse(answer).size());
}

// The command's own statement, stepped bare with every column read.
// Steps every row of `st`, reading every column as a command would; the
// number of rows.
template <class Statement>
int64_t step_reading_every_column(Statement& st) {
  int64_t rows = 0;
  int64_t bytes = 0;
  while (st.executeStep()) {
    ++rows;
    for (int i = 0; i < st.getColumnCount(); ++i) bytes += st.getColumn(i).getBytes();
  }
  benchmark::DoNotOptimize(bytes);
  return rows;
}

void step_list_statement(db::Connection& conn, const std::string& sql, int64_t limit = 5000) {
  auto s = db::statement(conn, sql, std::string(), std::string("%%"), std::string("ALL"), limit);
  step_reading_every_column(s);
}

// Runs `work` on the readers' lane, where the reading commands run, and
// waits for it. The floors of the lists step their statements there: the
// same statement took about half again as long on a lane's thread, woken for
// each call, as on the bench's own thread, which never sleeps (see the row
// "bare statement on the bench thread").
void on_readers_lane(Session& s, const std::function<void()>& work) {
  std::promise<void> done;
  s.app().command_lanes().post(Lane::Readers, [&] {
    work();
    done.set_value();
  });
  done.get_future().get();
}

void step_on_readers_lane(Session& s, const std::string& sql, int64_t limit = 5000) {
  on_readers_lane(s, [&] {
    auto conn = s.app().state().db->read();
    step_list_statement(*conn, sql, limit);
  });
}

void BM_ListMembersBareSql(benchmark::State& state) {
  auto& s = reader();
  step_on_readers_lane(s, members::member_list_query());
  for (auto _ : state) step_on_readers_lane(s, members::member_list_query());
}

void BM_ListMembersBareSqlOnTheBenchThread(benchmark::State& state) {
  auto& s = reader();
  {
    auto conn = s.app().state().db->read();
    step_list_statement(*conn, members::member_list_query());
  }
  for (auto _ : state) {
    auto conn = s.app().state().db->read();
    step_list_statement(*conn, members::member_list_query());
  }
}

void BM_ListMembersFirstRowsBareSql(benchmark::State& state) {
  auto& s = reader();
  step_on_readers_lane(s, members::member_list_query(), 60);
  for (auto _ : state) step_on_readers_lane(s, members::member_list_query(), 60);
}

void BM_ListMembersBareSqlAfterAWrite(benchmark::State& state) {
  auto& s = reader();
  for (auto _ : state) {
    state.PauseTiming();
    touch_the_file(s);
    state.ResumeTiming();
    step_on_readers_lane(s, members::member_list_query());
  }
}

// The list as one statement over every member, with the pending amounts
// looked up through the member index: what the list cost before it chose
// its page first.
void BM_ListMembersWholeGymSql(benchmark::State& state) {
  auto& s = reader();
  const std::string sql =
      "SELECT m.id, m.member_code, m.full_name, m.phone, m.email, m.status, m.joined_at, "
      "(SELECT s.package_name FROM member_subscriptions s WHERE s.member_id = m.id AND s.status = 'ACTIVE' "
      "ORDER BY s.end_date DESC LIMIT 1), "
      "(SELECT MAX(s.end_date) FROM member_subscriptions s WHERE s.member_id = m.id AND s.status = 'ACTIVE'), "
      "(SELECT COALESCE(SUM(p.amount), 0) FROM payments p WHERE p.member_id = m.id AND +p.status = 'PENDING'), "
      "(SELECT MAX(a.scanned_at) FROM attendance a WHERE a.member_id = m.id), "
      "bm.device_user_id, bm.fingerprint_status "
      "FROM members m LEFT JOIN biometric_mappings bm ON bm.member_id = m.id "
      "WHERE (?1 = '' OR m.full_name LIKE ?2 OR m.member_code LIKE ?2 OR m.phone LIKE ?2 "
      "OR m.email LIKE ?2 OR bm.device_user_id = ?1) AND (?3 = 'ALL' OR m.status = ?3) "
      "ORDER BY m.full_name COLLATE NOCASE LIMIT ?4";
  for (auto _ : state) {
    auto conn = s.app().state().db->lock();
    step_list_statement(*conn, sql);
  }
}

// ---- list_attendance, list_audit_log, list_payments ----

std::string days_before_today(int days) { return format_date(add_days(today_date(), -days)); }

// The first day of this month, as the payments screen opens on it.
std::string this_month_start() { return format_date(today_date()).substr(0, 8) + "01"; }

// Both sides run once before they are timed, so neither pays for pages the
// other has read. Their rows take the median of a few repetitions: the
// machine is shared, and a short list moves with whatever else runs.
void BM_ListAnswer(benchmark::State& state, const std::string& command, const nlohmann::json& args) {
  auto& s = reader();
  std::string answer = s.call(command, args);
  for (auto _ : state) answer = s.call(command, args);
  state.counters["rows"] = static_cast<double>(nlohmann::json::parse(answer).size());
}

// The command's own statement, prepared and stepped bare on a read
// connection with every column read, on the readers' lane.
template <class... A>
int64_t step_bare_list(std::string_view sql, const A&... args) {
  auto& s = reader();
  int64_t rows = 0;
  on_readers_lane(s, [&] {
    auto conn = s.app().state().db->read();
    auto st = db::statement(*conn, sql, args...);
    rows = step_reading_every_column(st);
  });
  return rows;
}

template <class... A>
void BM_BareListStatement(benchmark::State& state, std::string_view sql, const A&... args) {
  int64_t rows = step_bare_list(sql, args...);
  for (auto _ : state) rows = step_bare_list(sql, args...);
  state.counters["rows"] = static_cast<double>(rows);
}

// A command and its floor asked in turn, one call each, so both meet the
// same load and the same state of the caches; each side's median call
// stands for it. Timed apart, five runs of one then five of the other, the
// ratio moved by a third from one bench to the next at load 25, with
// whichever runs the machine's other work happened to stop.
void BM_InTurn(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& floor) {
  constexpr int kCalls = 200;
  ours();
  floor();
  std::vector<double> ours_ms, floor_ms;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      auto start = Clock::now();
      ours();
      ours_ms.push_back(ms_since(start));
      start = Clock::now();
      floor();
      floor_ms.push_back(ms_since(start));
    }
  }
  state.counters["ours p50_ms"] = median(ours_ms);
  state.counters["floor p50_ms"] = median(floor_ms);
}

// A command asked through the dispatcher, its answer dropped.
std::function<void()> asking(const std::string& command, const nlohmann::json& args) {
  return [command, args] { benchmark::DoNotOptimize(reader().call(command, args)); };
}

void register_list_answers() {
  using benchmark::kMillisecond;
  auto reg = [](const std::string& name, auto fn) {
    return benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(kMillisecond)->Repetitions(5);
  };
  const std::optional<std::string> none;
  // The attendance screen: the Live tab's today, and History over a year.
  for (const auto& [what, first_day] :
       std::vector<std::pair<std::string, std::string>>{{"today", days_before_today(0)},
                                                        {"a year", days_before_today(364)}}) {
    const std::string today = days_before_today(0);
    reg("list_attendance " + what, [=](benchmark::State& s) {
      BM_ListAnswer(s, "list_attendance", {{"from", first_day}, {"to", today}});
    })->Iterations(10);
    reg("list_attendance " + what + " bare statement", [=](benchmark::State& s) {
      BM_BareListStatement(s, attendance::kAttendanceRowsQuery, first_day, today, none, 5000);
    })->Iterations(10);
  }
  // The audit trail: the command's default and its largest list, and one
  // entry, which shows what any call costs on top of its statement.
  for (const int64_t limit : {1, 300, 2000}) {
    const std::string rows = std::to_string(limit);
    benchmark::RegisterBenchmark(("list_audit_log " + rows + " in turn").c_str(), [=](benchmark::State& s) {
      BM_InTurn(s, asking("list_audit_log", {{"limit", limit}}),
                [limit] { step_bare_list(dashboard::kAuditLogQuery, limit); });
    })->Iterations(1);
  }
  // The payments screen as it opens (every status, this month) and its
  // unpaid view (every day).
  const std::string month = this_month_start();
  const std::string today = days_before_today(0);
  reg("list_payments this month", [=](benchmark::State& s) {
    BM_ListAnswer(s, "list_payments", {{"status", "ALL"}, {"from", month}, {"to", today}});
  })->Iterations(10);
  reg("list_payments this month bare statement", [=](benchmark::State& s) {
    BM_BareListStatement(s, payments::kPaymentRowsQuery, none, none, month, today, 2000);
  })->Iterations(10);
  reg("list_payments unpaid", [=](benchmark::State& s) {
    BM_ListAnswer(s, "list_payments", {{"status", "PENDING"}});
  })->Iterations(10);
  reg("list_payments unpaid bare statement", [=](benchmark::State& s) {
    BM_BareListStatement(s, payments::kPaymentRowsQuery, none, std::string("PENDING"), none, none, 2000);
  })->Iterations(10);
}

// ---- Small commands: what a call costs beside its statements ----

// One statement of a command, with its arguments (texts) bound in order.
struct BareStatement {
  std::string sql;
  std::vector<std::string> args;
};

// The statements a command runs, stepped bare on one read connection with
// every column read, on the readers' lane as the lists' floors are: the
// floor of a small command. On the bench's own thread, which never sleeps,
// the floor left out the wake of a lane's thread that every call pays, and
// that wake grows with the machine's load.
void step_bare_statements(const std::vector<BareStatement>& statements) {
  auto& s = reader();
  on_readers_lane(s, [&] {
    auto conn = s.app().state().db->read();
    for (const auto& bare : statements) {
      auto st = db::statement(*conn, bare.sql);
      for (std::size_t i = 0; i < bare.args.size(); ++i) st->bind(static_cast<int>(i) + 1, bare.args[i]);
      step_reading_every_column(st);
    }
  });
}

const std::string kReadMeta = "SELECT value FROM app_meta WHERE key = ?1";

// The small commands of every screen, each with the statements its body
// runs (the same texts, kept here beside it).
std::vector<std::tuple<std::string, nlohmann::json, std::vector<BareStatement>>> small_commands() {
  const std::string month = format_date(today_date()).substr(0, 7);
  const std::string users_order =
      "ORDER BY CASE role WHEN 'OWNER' THEN 0 WHEN 'MANAGER' THEN 1 WHEN 'FRONT_DESK' THEN 2 ELSE 3 END, full_name";
  return {
      {"app_status",
       nlohmann::json::object(),
       {{"SELECT name FROM tenant LIMIT 1", {}}, {kReadMeta, {"setup_complete"}}}},
      {"get_settings",
       nlohmann::json::object(),
       {{"SELECT t.name, t.owner_name, t.email, t.phone, t.address, t.currency, b.name, b.timezone "
         "FROM tenant t JOIN branch b ON b.tenant_id = t.id",
         {}},
        {kReadMeta, {"gateway_port"}},
        {kReadMeta, {"duplicate_scan_window_minutes"}},
        {kReadMeta, {"allow_manual_checkin"}}}},
      {"list_users",
       nlohmann::json::object(),
       {{"SELECT u.id, u.full_name, u.username, u.email, u.phone, u.role, u.status, u.pin_hash IS NOT NULL, "
         "u.last_login_at, u.created_at,\n"
         "s.device_user_id, s.fingerprint_status\n"
         "FROM users u LEFT JOIN staff_device_users s ON s.user_id = u.id ORDER BY CASE u.role WHEN 'OWNER' THEN 0 "
         "WHEN 'MANAGER' THEN 1 WHEN 'FRONT_DESK' THEN 2 ELSE 3 END, u.full_name",
         {}}}},
      {"staff_attendance_month",
       {{"month", month}},
       {{"SELECT id, user_id, work_date, first_in, last_out FROM staff_attendance WHERE work_date BETWEEN ?1 AND ?2",
         {month + "-01", month + "-31"}},
        {"SELECT id, user_id, work_date, first_in, last_out, reason "
         "FROM staff_attendance_corrections WHERE work_date BETWEEN ?1 AND ?2",
         {month + "-01", month + "-31"}},
        {"SELECT id, full_name, role, status FROM users " + users_order, {}}}},
  };
}

void register_small_commands() {
  for (const auto& [command, args, statements] : small_commands()) {
    benchmark::RegisterBenchmark((command + " in turn").c_str(), [command, args, statements](benchmark::State& s) {
      BM_InTurn(s, asking(command, args), [&statements] { step_bare_statements(statements); });
    })->Iterations(1);
  }
}

// ---- dashboard_summary ----

void BM_DashboardSummary(benchmark::State& state) {
  auto& s = reader();
  for (auto _ : state) benchmark::DoNotOptimize(s.call("dashboard_summary").size());
}

// ---- A terminal's poll and /health while the database is held ----

// Sends /health and a terminal's poll, in turn, on a fixed schedule (one
// every 10 ms), each latency counted from the moment it was due: a probe
// held up by the database delays the ones behind it, and they count that
// wait too, as a terminal that keeps asking would see it.
class Prober {
 public:
  explicit Prober(uint16_t port) : port_(port) {}

  std::vector<double> run_count(int count) {
    std::vector<double> latencies;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) latencies.push_back(probe(i, start + i * kInterval));
    return latencies;
  }

  // Probes on a thread while `work` runs on this one.
  std::vector<double> during(const std::function<void()>& work) {
    std::atomic<bool> stop{false};
    std::vector<double> latencies;
    std::exception_ptr failed;
    std::thread probing([&] {
      try {
        const auto start = Clock::now();
        for (int i = 0; !stop.load(); ++i) latencies.push_back(probe(i, start + i * kInterval));
      } catch (...) {
        failed = std::current_exception();
      }
    });
    {
      // Stops and joins the prober however the work ends.
      struct StopAndJoin {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~StopAndJoin() {
          stop = true;
          thread.join();
        }
      } guard{stop, probing};
      work();
    }
    if (failed) std::rethrow_exception(failed);
    return latencies;
  }

 private:
  static constexpr std::chrono::milliseconds kInterval{10};

  double probe(int i, Clock::time_point due) {
    std::this_thread::sleep_until(due);
    http_request(port_, boost::beast::http::verb::get,
                 i % 2 == 0 ? std::string("/health") : std::string("/iclock/getrequest?SN=") + kTerminal);
    return ms_since(due);
  }

  uint16_t port_;
};

void report_latencies(benchmark::State& state, const std::vector<double>& latencies) {
  state.counters["p99_ms"] = p99(latencies);
  state.counters["probes"] = static_cast<double>(latencies.size());
}

void BM_PollIdle(benchmark::State& state) {
  auto& s = reader();
  std::vector<double> latencies;
  for (auto _ : state) {
    auto more = Prober(s.port()).run_count(400);
    latencies.insert(latencies.end(), more.begin(), more.end());
  }
  report_latencies(state, latencies);
}

void BM_PollDuringCommand(benchmark::State& state, const std::string& command, const nlohmann::json& args) {
  auto& s = reader();
  std::vector<double> latencies;
  for (auto _ : state) {
    auto more = Prober(s.port()).during([&] { s.call(command, args); });
    latencies.insert(latencies.end(), more.begin(), more.end());
  }
  report_latencies(state, latencies);
}

// ---- The upload ----

enum class Owners { Unlinked, Linked };

std::string tomorrow() { return format_date(add_days(today_date(), 1)); }

// 50,000 new lines dated tomorrow (or that many days ahead), so no line
// repeats a stored check-in. Unlinked: numbers nobody holds. Linked: the
// 15,000 members with a fingerprint, each punching five minutes after their
// last punch.
std::string upload_body(Owners owners, int days_ahead = 1) {
  std::string body;
  const std::string day = format_date(add_days(today_date(), days_ahead));
  for (int i = 0; i < kUploadLines; ++i) {
    int number = 0;
    int minute = 0;
    if (owners == Owners::Unlinked) {
      number = 60'000 + i % 5'000;
      minute = i / 5'000;
    } else {
      number = 10'001 + i % 15'000;
      minute = 5 * (i / 15'000);
    }
    char line[80];
    std::snprintf(line, sizeof line, "%d\t%s %02d:%02d:00\t0\t1\t0\t0\n", number, day.c_str(), 5 + minute / 60,
                  minute % 60);
    body += line;
  }
  return body;
}

// The bench's terminal accepted at the loopback address the uploads come
// from; the gym's own binding is to the entrance's address.
void accept_loopback_terminal(Session& s) {
  auto conn = s.app().state().db->lock();
  terminals::accept_terminal(*conn, kTerminal, "127.0.0.1");
  // The gateway reads the accepted list once per change, as accepting from
  // the pages tells it.
  terminals::share_accepted(*s.app().state().gateway, *conn);
}

void BM_Upload(benchmark::State& state, Owners owners) {
  const std::string body = upload_body(owners);
  for (auto _ : state) {
    state.PauseTiming();
    std::string reply;
    {
      Session s(true);
      accept_loopback_terminal(s);
      state.ResumeTiming();
      reply = upload(s.port(), body);
      state.PauseTiming();
    }
    if (reply != "OK") {
      state.SkipWithError(("the gateway answered " + reply).c_str());
      break;
    }
    state.ResumeTiming();
  }
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(kUploadLines), benchmark::Counter::kIsIterationInvariantRate);
}

// What a terminal sends after a long time offline, within the gateway's
// body limit.
constexpr int kPageCallUploadLines = 45'000;

std::string first_lines(const std::string& text, int count) {
  std::size_t end = 0;
  for (int i = 0; i < count && end != std::string::npos; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

// What the desk reads one call after another while it waits: the
// dashboard, the first page of members, and the calls every page makes.
const std::vector<std::pair<std::string, nlohmann::json>> kDeskReadsInALoop = {
    {"dashboard_summary", nlohmann::json::object()},
    {"list_members", {{"limit", 60}}},
    {"list_packages", nlohmann::json::object()},
    {"app_status", nlohmann::json::object()},
    {"get_settings", nlohmann::json::object()}};

// The database's log across three such uploads back to back: its largest
// size while they run, and its largest 3 s after one was answered; with
// `desk_reads`, the desk reads in a loop throughout, each read on its
// snapshot while it runs.
void BM_LogAcrossUploads(benchmark::State& state, bool desk_reads) {
  constexpr int kUploads = 3;
  std::vector<std::string> bodies;
  for (int day = 1; day <= kUploads; ++day) {
    bodies.push_back(first_lines(upload_body(Owners::Linked, day), kPageCallUploadLines));
  }
  std::uintmax_t largest = 0;
  std::uintmax_t after = 0;
  for (auto _ : state) {
    Session s(true);
    accept_loopback_terminal(s);
    testing_support::FileSizeWatch log(s.dir() / (std::string(db::kDatabaseFileName) + "-wal"));
    std::atomic<bool> uploads_done{false};
    std::thread desk;
    std::exception_ptr desk_failed;
    if (desk_reads) {
      desk = std::thread([&s, &uploads_done, &desk_failed] {
        try {
          for (std::size_t i = 0; !uploads_done; ++i) {
            const auto& [command, args] = kDeskReadsInALoop[i % kDeskReadsInALoop.size()];
            s.call(command, args);
          }
        } catch (...) {
          desk_failed = std::current_exception();
        }
      });
    }
    for (const auto& body : bodies) {
      const auto reply = upload(s.port(), body);
      if (reply != "OK") throw std::runtime_error("the gateway answered " + reply);
      std::this_thread::sleep_for(std::chrono::seconds(3));
      after = std::max(after, log.size_now());
    }
    uploads_done = true;
    if (desk.joinable()) desk.join();
    if (desk_failed) std::rethrow_exception(desk_failed);
    largest = std::max(largest, log.take_largest());
  }
  state.counters["largest_mib"] = static_cast<double>(largest) / (1 << 20);
  state.counters["after_3s_mib"] = static_cast<double>(after) / (1 << 20);
}

// ---- The upload's floor: the handler's own statements, stepped bare ----

// Every statement the handler runs for a line, in its order, as it runs
// them. Kept in step with the handler by upload_statements_mismatch below.
namespace handler_sql {
constexpr const char* kStored = "SELECT EXISTS(SELECT 1 FROM device_events WHERE id = ?1)";
constexpr const char* kMemberOfNumber = "SELECT member_id FROM biometric_mappings WHERE device_user_id = ?1";
constexpr const char* kStaffOfNumber =
    "SELECT s.user_id, u.full_name FROM staff_device_users s JOIN users u ON u.id = s.user_id WHERE "
    "s.device_user_id = ?1";
constexpr const char* kSummary =
    "SELECT full_name, member_code,\n"
    "                (SELECT MAX(end_date) FROM member_subscriptions WHERE member_id = m.id AND status = 'ACTIVE')\n"
    "         FROM members m WHERE id = ?1";
constexpr const char* kRepeatWindow = "SELECT value FROM app_meta WHERE key = ?1";
constexpr const char* kRepeat =
    "SELECT EXISTS(SELECT 1 FROM attendance WHERE member_id = ?1 AND scanned_at >= ?2 AND scanned_at <= ?3)";
constexpr const char* kGym = "SELECT t.id, b.id, t.currency FROM tenant t JOIN branch b ON b.tenant_id = t.id LIMIT 1";
constexpr const char* kMemberStatus = "SELECT status FROM members WHERE id = ?1";
constexpr const char* kCovered =
    "SELECT EXISTS(SELECT 1 FROM member_subscriptions WHERE member_id = ?1 AND status = 'ACTIVE' AND start_date <= "
    "?2 AND end_date >= ?2)";
constexpr const char* kCheckIn =
    "INSERT INTO attendance(id, tenant_id, branch_id, member_id, attendee_type, scanned_at, method, device_serial, "
    "external_event_id, access_status, created_by, created_at)\n"
    "         VALUES (?1, ?2, ?3, ?4, 'MEMBER', ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr const char* kRawPunch =
    "INSERT INTO device_events(id, device_serial, device_user_id, scanned_at, raw_line, received_at, match_status, "
    "attendance_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

std::vector<const char*> per_line(Owners owners) {
  if (owners == Owners::Unlinked) return {kStored, kMemberOfNumber, kStaffOfNumber, kRawPunch};
  return {kStored, kMemberOfNumber, kSummary, kRepeatWindow, kRepeat, kGym, kMemberStatus, kCovered, kCheckIn,
          kRawPunch};
}
}  // namespace handler_sql

int on_statement(unsigned, void* context, void* statement, void*) {
  static_cast<std::vector<std::string>*>(context)->push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
  return 0;
}

// What the handler runs once per line: the statements of a three-line
// upload that a one-line upload runs fewer times, each once, in the order
// of their first run in the line.
std::vector<std::string> traced_per_line_statements(Owners owners) {
  Session s(true);
  accept_loopback_terminal(s);
  const std::string day = tomorrow();
  auto traced = [&](int lines, int minute) {
    std::vector<std::string> statements;
    std::string body;
    for (int i = 0; i < lines; ++i) {
      const int number = owners == Owners::Unlinked ? 70'000 + i : 10'001 + i;
      body += std::to_string(number) + "\t" + day + " 04:" + std::to_string(10 + minute) + ":00\t0\t1\n";
    }
    {
      auto conn = s.app().state().db->lock();
      sqlite3_trace_v2(conn->getHandle(), SQLITE_TRACE_STMT, &on_statement, &statements);
    }
    const std::string reply = upload(s.port(), body);
    {
      auto conn = s.app().state().db->lock();
      sqlite3_trace_v2(conn->getHandle(), 0, nullptr, nullptr);
    }
    if (reply != "OK") throw std::runtime_error("the gateway answered " + reply);
    return statements;
  };
  const auto one = traced(1, 0);
  const auto three = traced(3, 10);
  std::vector<std::string> per_line;
  for (const auto& sql : three) {
    if (std::count(three.begin(), three.end(), sql) > std::count(one.begin(), one.end(), sql) &&
        std::find(per_line.begin(), per_line.end(), sql) == per_line.end()) {
      per_line.push_back(sql);
    }
  }
  return per_line;
}

// Empty when the floor steps exactly the handler's per-line statements,
// else what differs.
std::string upload_statements_mismatch(Owners owners) {
  static std::map<Owners, std::string> checked;
  if (auto it = checked.find(owners); it != checked.end()) return it->second;
  const auto handler = traced_per_line_statements(owners);
  const auto floor = handler_sql::per_line(owners);
  std::string mismatch;
  for (const auto& sql : handler) {
    if (std::find(floor.begin(), floor.end(), std::string_view(sql)) == floor.end()) {
      mismatch += "the floor lacks: " + sql + "\n";
    }
  }
  for (const auto& sql : floor) {
    if (std::find(handler.begin(), handler.end(), sql) == handler.end()) {
      mismatch += "the handler lacks: " + std::string(sql) + "\n";
    }
  }
  return checked[owners] = mismatch;
}

// One line as the floor needs it: everything the handler works out in C++
// (hash, times, new ids) is ready before the clock runs.
struct FloorLine {
  const gateway::AttlogRecord* record;
  std::string raw_punch_id;
  std::string received_at;
  std::string check_in_id;
  std::string repeat_start;
};

// The handler's own statements for every line of the upload, stepped bare
// on the program's writer connection (its page cache and journal, the
// program opened as for the upload), prepared once, in one transaction: the
// SQLite work the upload cannot avoid. Each answer is read, and the writes
// take what the reads gave.
void BM_HandlerStatements(benchmark::State& state, Owners owners) {
  if (const std::string mismatch = upload_statements_mismatch(owners); !mismatch.empty()) {
    std::fputs(mismatch.c_str(), stderr);
    state.SkipWithError("the floor does not step the handler's statements");
    return;
  }
  using namespace handler_sql;
  const std::string body = upload_body(owners);
  const auto records = gateway::parse_attlog_records(body);
  std::vector<FloorLine> lines;
  lines.reserve(records.size());
  for (const auto& record : records) {
    lines.push_back({&record, crypto::sha256_hex(std::string(kTerminal) + "\n" + record.raw_line), now_timestamp(),
                     new_id(), *attendance::scan_minus_minutes(record.scanned_at, 2)});
  }
  for (auto _ : state) {
    state.PauseTiming();
    {
      Session s;
      auto conn = s.app().state().db->lock();
      state.ResumeTiming();

      db::Transaction tx(*conn);
      std::map<const char*, std::unique_ptr<db::Statement>> prepared;
      for (const auto& sql : per_line(owners)) prepared.emplace(sql, std::make_unique<db::Statement>(*conn, sql));
      // Binds in order, steps once, and hands the statement over positioned
      // on its row (if any); reset at its next use.
      auto run = [&](const char* sql, const auto&... args) -> db::Statement& {
        db::Statement& s = *prepared.at(sql);
        s.reset();
        [[maybe_unused]] int index = 0;
        (db::detail::bind_value(s, ++index, args), ...);
        s.executeStep();
        return s;
      };
      for (const FloorLine& line : lines) {
        const auto& record = *line.record;
        if (db::integer(run(kStored, line.raw_punch_id), 0) != 0) continue;
        std::string status = "UNKNOWN_USER";
        std::optional<std::string> attendance_id;
        auto& member = run(kMemberOfNumber, record.device_user_id);
        if (member.hasRow()) {
          const std::string member_id = db::text(member, 0);
          auto& summary = run(kSummary, member_id);
          benchmark::DoNotOptimize(db::text(summary, 0) + db::text(summary, 1));
          benchmark::DoNotOptimize(db::opt_text(summary, 2));
          benchmark::DoNotOptimize(db::text(run(kRepeatWindow, "duplicate_scan_window_minutes"), 0));
          if (db::integer(run(kRepeat, member_id, line.repeat_start, record.scanned_at), 0) != 0) {
            status = "DUPLICATE";
          } else {
            auto& gym = run(kGym);
            const std::string tenant = db::text(gym, 0), branch = db::text(gym, 1);
            const std::string member_status = db::text(run(kMemberStatus, member_id), 0);
            std::string access = member_status == "INACTIVE"    ? "MEMBER_INACTIVE"
                                 : member_status == "SUSPENDED" ? "MEMBER_SUSPENDED"
                                 : db::integer(run(kCovered, member_id, record.scanned_at.substr(0, 10)), 0) != 0
                                     ? "OK"
                                     : "NO_ACTIVE_PLAN";
            run(kCheckIn, line.check_in_id, tenant, branch, member_id, record.scanned_at, "FINGERPRINT",
                std::string(kTerminal), line.raw_punch_id, access, std::nullopt, line.received_at);
            status = "MATCHED";
            attendance_id = line.check_in_id;
          }
        } else {
          benchmark::DoNotOptimize(run(kStaffOfNumber, record.device_user_id).hasRow());
        }
        run(kRawPunch, line.raw_punch_id, std::string(kTerminal), record.device_user_id, record.scanned_at,
            record.raw_line, line.received_at, status, attendance_id);
      }
      for (auto& [sql, statement] : prepared) statement->reset();
      tx.commit();
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(kUploadLines), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PollDuringUpload(benchmark::State& state) {
  const std::string body = upload_body(Owners::Linked);
  std::vector<double> latencies;
  for (auto _ : state) {
    Session s(true);
    accept_loopback_terminal(s);
    auto more = Prober(s.port()).during([&] {
      const auto reply = upload(s.port(), body);
      if (reply != "OK") throw std::runtime_error("the gateway answered " + reply);
    });
    latencies.insert(latencies.end(), more.begin(), more.end());
  }
  report_latencies(state, latencies);
}

// ---- A page's calls while an upload runs ----

void report_answers(benchmark::State& state, const std::string& prefix, std::vector<double> times) {
  state.counters[prefix + "p99_ms"] = p99(times);
  state.counters[prefix + "worst_ms"] = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
  state.counters[prefix + "calls"] = static_cast<double>(times.size());
}

// What the page calls need of the gym: a member, a paid payment and its
// receipt, a pay run, and members who never punch (for desk check-ins).
struct PageCallRows {
  std::string member;
  std::string payment;
  std::string receipt_no;
  std::string pay_run;
  std::vector<std::string> desk_members;
};

PageCallRows page_call_rows(Session& s) {
  PageCallRows rows;
  {
    auto conn = s.app().state().db->lock();
    rows.member = db::text(db::query_row(*conn, "SELECT id FROM members WHERE member_code = 'M00042'"), 0);
    auto paid = db::query_row(*conn, "SELECT id, receipt_no FROM payments WHERE receipt_no IS NOT NULL LIMIT 1");
    rows.payment = db::text(paid, 0);
    rows.receipt_no = db::text(paid, 1);
    // Members above 15,000 hold no machine number: the upload never checks
    // them in; and none of these came today, so none repeats a check-in.
    auto desk = db::statement(*conn,
                              "SELECT id FROM members m WHERE rowid > 15000 AND NOT EXISTS (SELECT 1 FROM attendance a "
                              "WHERE a.member_id = m.id AND a.scanned_at >= ?1) ORDER BY rowid",
                              local_today());
    while (desk.executeStep()) rows.desk_members.push_back(db::text(desk, 0));
    const auto gym = current_tenant_branch(*conn);
    rows.pay_run = new_id();
    db::execute(*conn,
                "INSERT INTO payroll_runs(id, tenant_id, branch_id, period, status, currency, created_by, created_at, "
                "updated_at) VALUES (?1, ?2, ?3, ?4, 'DRAFT', 'LKR', ?5, ?6, ?6)",
                rows.pay_run, gym.tenant_id, gym.branch_id, local_today().substr(0, 7), kOwnerId, now_timestamp());
  }
  // The receipts' signing key is made by the first lookup; not during the
  // measured ones.
  s.call("get_receipt", {{"paymentId", rows.payment}});
  return rows;
}

// The i-th call of a command, with its arguments.
nlohmann::json page_call_args(const PageCallRows& rows, const std::string& command, int i) {
  const std::string month = local_today().substr(0, 7);
  if (command == "get_member") return {{"id", rows.member}};
  if (command == "get_receipt") return {{"paymentId", rows.payment}};
  if (command == "verify_receipt") return {{"code", rows.receipt_no}};
  if (command == "staff_attendance_month") return {{"month", month}};
  if (command == "get_payroll_month_rules") return {{"period", month}};
  if (command == "get_payroll_run") return {{"id", rows.pay_run}};
  if (command == "startup_report") return {{"stage", "INTERFACE"}};
  if (command == "manual_check_in") return {{"memberId", rows.desk_members.at(i % rows.desk_members.size())}};
  if (command == "save_member") return {{"input", {{"fullName", "Walk-in " + std::to_string(i)}}}};
  return nlohmann::json::object();
}

// The commands that only read, asked in turn; list_packages is the floor
// they are held to.
const std::vector<std::string> kReadingCalls = {
    "list_packages", "app_status", "get_settings", "get_member", "get_opening_hours", "get_receipt",
    "get_receipt_design", "verify_receipt", "staff_attendance_month", "get_payroll_run", "get_payroll_month_rules",
    "startup_report"};
// The desk's writes, asked in turn.
const std::vector<std::string> kDeskWrites = {"manual_check_in", "save_member"};

double timed_call(Session& s, const std::string& command, const nlohmann::json& args) {
  const auto start = Clock::now();
  s.call(command, args);
  return ms_since(start);
}

// The gym's terminal was accepted on the gym's network; here it speaks from
// loopback, so the owner accepts it there first, as the pages do.
void accept_terminal_on_loopback(Session& s) {
  http_request(s.port(), boost::beast::http::verb::get,
               std::string("/iclock/cdata?SN=") + kTerminal + "&options=all&pushver=2.4.1");
  const auto overview = nlohmann::json::parse(s.call("gateway_overview"));
  for (const auto& device : overview["devices"]) {
    if (device["serialNumber"] == kTerminal && device["waitingIp"].is_string()) {
      s.call("accept_device", {{"id", device["id"]}, {"address", device["waitingIp"]}});
    }
  }
}

// The reads the page makes on every screen, asked just after a call that
// waits for the upload (an enrolment), against the same reads without it.
const std::vector<std::string> kReadsAfterAHeldCall = {"app_status", "list_members", "dashboard_summary",
                                                       "list_packages"};

// Asks a fingerprint enrolment 0.3 s into the upload, which holds it to the
// upload's end, and returns 0.1 s after; its answer time is reported.
std::future<double> ask_held_enrolment(Session& s, const PageCallRows& rows) {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto answered = std::make_shared<std::promise<double>>();
  auto answer = answered->get_future();
  const auto start = Clock::now();
  dispatch(s.app(), "enroll_fingerprint", {{"memberId", rows.desk_members.front()}, {"deviceSerial", kTerminal}},
           [answered, start](Answer) { answered->set_value(ms_since(start)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return answer;
}

// The commands asked one call after the other, in turn, as pages keep
// asking, for as long as a linked-members upload runs; each command's
// answers reported under its name. `after_held_call`: the first is asked
// just after a call that waits for the upload.
void BM_PageCallsDuringUpload(benchmark::State& state, const std::vector<std::string>& commands,
                              bool after_held_call = false) {
  const std::string body = first_lines(upload_body(Owners::Linked), kPageCallUploadLines);
  std::map<std::string, std::vector<double>> times;
  for (auto _ : state) {
    Session s(true);
    accept_terminal_on_loopback(s);
    const PageCallRows rows = page_call_rows(s);
    std::atomic<bool> uploading{true};
    std::string reply;
    std::thread terminal([&] {
      try {
        reply = upload(s.port(), body);
      } catch (const std::exception& e) {
        reply = e.what();
      }
      uploading = false;
    });
    {
      struct Join {
        std::thread& thread;
        ~Join() { thread.join(); }
      } join{terminal};
      std::future<double> held;
      if (after_held_call) held = ask_held_enrolment(s, rows);
      // A desk check-in takes the i-th member not yet checked in today; once
      // the calls have been through them all, the desk stops asking rather
      // than repeat one.
      const int most_calls = static_cast<int>(rows.desk_members.size());
      for (int i = 0; uploading && i < most_calls; ++i) {
        const std::string& command = commands[i % commands.size()];
        times[command].push_back(timed_call(s, command, page_call_args(rows, command, i)));
      }
      if (held.valid()) times["enroll_fingerprint"].push_back(held.get());
    }
    if (reply != "OK") throw std::runtime_error("the gateway answered " + reply);
  }
  for (const auto& [command, answers] : times) report_answers(state, command + " ", answers);
}

void register_page_calls_during_upload() {
  benchmark::RegisterBenchmark("reads during upload",
                               [](benchmark::State& s) { BM_PageCallsDuringUpload(s, kReadingCalls); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->UseRealTime();
  for (const bool held : {false, true}) {
    benchmark::RegisterBenchmark(held ? "screen reads after a held call during upload" : "screen reads during upload",
                                 [held](benchmark::State& s) { BM_PageCallsDuringUpload(s, kReadsAfterAHeldCall, held); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("desk writes during upload",
                               [](benchmark::State& s) { BM_PageCallsDuringUpload(s, kDeskWrites); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->UseRealTime();
}

// ---- Child processes for the floors ----

pid_t spawn(const std::vector<std::string>& argv, int in_fd = -1, int out_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_fd >= 0) posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

long status_kib(const std::string& status_file, const char* field) {
  std::ifstream status(status_file);
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return 0;
}

// Waits for the children; answers the largest peak resident memory (KiB)
// any of them reached, read from /proc while they run. (The rusage of a
// child started from this large process would count this process's memory
// from before the child's exec.)
long wait_all(std::vector<pid_t> children) {
  long peak = 0;
  while (!children.empty()) {
    for (auto it = children.begin(); it != children.end();) {
      peak = std::max(peak, status_kib("/proc/" + std::to_string(*it) + "/status", "VmHWM:"));
      int status = 0;
      const pid_t done = waitpid(*it, &status, WNOHANG);
      if (done == 0) {
        ++it;
        continue;
      }
      if (done < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("a floor process failed");
      }
      it = children.erase(it);
    }
    if (!children.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return peak;
}

// ---- export_data against sqlite3 -json | gzip ----

long rss_kib(const char* field) { return status_kib("/proc/self/status", field); }

// The tables the export writes.
const std::vector<std::string> kExportedTables = {"tenant",
                                                  "branch",
                                                  "users",
                                                  "membership_packages",
                                                  "members",
                                                  "member_subscriptions",
                                                  "payments",
                                                  "devices",
                                                  "biometric_mappings",
                                                  "attendance",
                                                  "device_events",
                                                  "staff_device_users",
                                                  "staff_attendance",
                                                  "staff_attendance_corrections",
                                                  "salary_configs",
                                                  "payroll_month_configs",
                                                  "payroll_runs",
                                                  "payslips",
                                                  "audit_log"};

void BM_ExportData(benchmark::State& state) {
  auto& s = reader();
  TempDir out;
  double peak_mib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(out / "export.zip");
    const long before = rss_kib("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // peak RSS starts again from now
    state.ResumeTiming();
    s.call("export_data", {{"path", (out / "export.zip").string()}});
    state.PauseTiming();
    peak_mib = std::max(peak_mib, (rss_kib("VmHWM:") - before) / 1024.0);
    state.ResumeTiming();
  }
  state.counters["peak_mib"] = peak_mib;
}

void BM_SqliteJsonGzip(benchmark::State& state) {
  auto& s = reader();
  const std::string database = (s.dir() / db::kDatabaseFileName).string();
  TempDir out;
  double peak_mib = 0;
  for (auto _ : state) {
    for (const auto& table : kExportedTables) {
      int pipe_fds[2];
      if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
      const int file = ::open((out / (table + ".json.gz")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      const pid_t dump =
          spawn({"sqlite3", "-json", "-readonly", database, "SELECT * FROM " + table}, -1, pipe_fds[1]);
      const pid_t pack = spawn({"gzip", "-c"}, pipe_fds[0], file);
      ::close(pipe_fds[0]);
      ::close(pipe_fds[1]);
      ::close(file);
      peak_mib = std::max(peak_mib, wait_all({dump, pack}) / 1024.0);
    }
  }
  state.counters["peak_mib"] = peak_mib;
}

// ---- The daily copy and create_backup against cp + sync ----

// Start-up alone (`checked` false: the copy's check goes on beside the
// program's work), or until the copy has been checked and named.
void BM_StartupWithDailyCopyDue(benchmark::State& state, bool checked) {
  bench::GymCopy copy(true);
  QuietShell shell;
  for (auto _ : state) {
    state.PauseTiming();
    copy.make_copy_due();
    fs::remove_all(copy.dir() / "backups");
    // The gym's own copy for this run was just written: it goes to disk
    // before the clock runs, as the floor's source has.
    wait_all({spawn({"sync", copy.database().string()})});
    {
      Application app(shell, Application::Options{.show_windows = false, .worker_threads = 2});
      state.ResumeTiming();
      app.open(DataFolderLock::take(copy.dir(), "bench"));
      if (checked) app.finish_backup_check();
      state.PauseTiming();
      app.shutdown();
    }
    fs::create_directories(copy.dir() / "backups");
    if (fs::is_empty(copy.dir() / "backups")) {
      state.SkipWithError("no daily copy was kept");
      break;
    }
    state.ResumeTiming();
  }
}

// The check's floor: SQLite's own quick check of the gym's file.
void BM_QuickCheck(benchmark::State& state) {
  auto& s = reader();
  const std::string database = (s.dir() / db::kDatabaseFileName).string();
  for (auto _ : state) {
    db::Connection conn(database, SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX);
    if (db::text(db::query_row(conn, "PRAGMA quick_check"), 0) != "ok") {
      state.SkipWithError("the large gym fails its quick check");
      break;
    }
  }
}

void BM_CreateBackup(benchmark::State& state) {
  auto& s = reader();
  TempDir out;
  // The session's copy of the gym, written when the session opened, goes to
  // disk before the clock runs, as the floor's source has by its turn.
  wait_all({spawn({"sync", (s.dir() / db::kDatabaseFileName).string()})});
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(out / "copy.db");
    state.ResumeTiming();
    s.call("create_backup", {{"path", (out / "copy.db").string()}});
  }
}

void BM_CopyAndSync(benchmark::State& state) {
  auto& s = reader();
  const std::string database = (s.dir() / db::kDatabaseFileName).string();
  TempDir out;
  const std::string target = (out / "copy.db").string();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(target);
    state.ResumeTiming();
    wait_all({spawn({"cp", database, target})});
    wait_all({spawn({"sync", target})});
  }
}

// ---- restore_backup against cp + sync, and the room it takes ----

// Space the folder's files take on disk, in bytes.
uint64_t bytes_on_disk(const fs::path& folder) {
  uint64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0) total += static_cast<uint64_t>(st.st_blocks) * 512;
  }
  return total;
}

// The most the folder took while it ran, sampled every 20 ms.
class PeakOfFolder {
 public:
  explicit PeakOfFolder(fs::path folder)
      : folder_(std::move(folder)), peak_(bytes_on_disk(folder_)), sampler_([this] { sample(); }) {}
  ~PeakOfFolder() { stop(); }
  uint64_t stop() {
    if (sampler_.joinable()) {
      done_ = true;
      sampler_.join();
    }
    return peak_;
  }

 private:
  void sample() {
    while (!done_) {
      peak_ = std::max(peak_.load(), bytes_on_disk(folder_));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  fs::path folder_;
  std::atomic<uint64_t> peak_;
  std::atomic<bool> done_{false};
  std::thread sampler_;
};

// The large gym restored over its own copy, by its owner, through the
// command: the private copy of the file and its checks, and the swap of the
// checked copy with the live file, which becomes the safety copy.
void BM_RestoreBackup(benchmark::State& state) {
  constexpr const char* kPassword = "bench owner password";
  const std::string owner_hash = users::hash_secret(kPassword);
  Session s;
  const fs::path backup = bench::large_gym();
  const double database_mib = static_cast<double>(fs::file_size(s.dir() / db::kDatabaseFileName)) / (1 << 20);
  double peak_mib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto conn = s.app().state().db->lock();
      db::execute(*conn, "UPDATE users SET password_hash = ?1 WHERE id = ?2", owner_hash, kOwnerId);
    }
    set_session(s.app().state(), SessionUser{kOwnerId, "Owner", "staff1", "OWNER"});
    fs::remove_all(s.dir() / "backups");
    // Both files on disk before the clock runs, as the floor's source is.
    wait_all({spawn({"sync", backup.string(), (s.dir() / db::kDatabaseFileName).string()})});
    PeakOfFolder peak(s.dir());
    state.ResumeTiming();
    s.call("restore_backup", {{"path", backup.string()}, {"ownerPassword", kPassword}});
    state.PauseTiming();
    peak_mib = std::max(peak_mib, static_cast<double>(peak.stop()) / (1 << 20));
    state.ResumeTiming();
  }
  state.counters["peak_mib"] = peak_mib;
  state.counters["database_mib"] = database_mib;
}

// ---- Registration and the table ----

void register_all() {
  using benchmark::kMillisecond;
  auto reg = [](const char* name, auto fn) { return benchmark::RegisterBenchmark(name, fn)->Unit(kMillisecond); };
  reg("list_members", BM_ListMembers)->Iterations(10)->Repetitions(5);
  reg("list_members bare statement", BM_ListMembersBareSql)->Iterations(10)->Repetitions(5);
  reg("list_members bare statement on the bench thread", BM_ListMembersBareSqlOnTheBenchThread)->Iterations(10)->Repetitions(5);
  reg("list_members after a write", BM_ListMembersAfterAWrite)->Iterations(10)->Repetitions(5);
  reg("list_members bare statement after a write", BM_ListMembersBareSqlAfterAWrite)->Iterations(10)->Repetitions(5);
  reg("list_members first rows", BM_ListMembersFirstRows)->Iterations(20)->Repetitions(5);
  reg("list_members first rows bare statement", BM_ListMembersFirstRowsBareSql)->Iterations(20)->Repetitions(5);
  reg("list_members by a name", BM_ListMembersByName)->Iterations(20);
  reg("list_members whole-gym statement", BM_ListMembersWholeGymSql)->Iterations(3);
  register_list_answers();
  register_small_commands();
  reg("dashboard_summary", BM_DashboardSummary)->Iterations(20);
  reg("poll idle", BM_PollIdle)->Iterations(1);
  reg("poll during list_members", [](benchmark::State& s) {
    BM_PollDuringCommand(s, "list_members", {});
  })->Iterations(5);
  reg("poll during dashboard_summary", [](benchmark::State& s) {
    BM_PollDuringCommand(s, "dashboard_summary", {});
  })->Iterations(10);
  reg("poll during upload", BM_PollDuringUpload)->Iterations(1)->UseRealTime();
  reg("upload unlinked", [](benchmark::State& s) { BM_Upload(s, Owners::Unlinked); })->Iterations(2)->UseRealTime();
  reg("upload floor unlinked", [](benchmark::State& s) { BM_HandlerStatements(s, Owners::Unlinked); })
      ->Iterations(2)
      ->UseRealTime();
  reg("upload linked", [](benchmark::State& s) { BM_Upload(s, Owners::Linked); })->Iterations(2)->UseRealTime();
  reg("upload floor linked", [](benchmark::State& s) { BM_HandlerStatements(s, Owners::Linked); })
      ->Iterations(2)
      ->UseRealTime();
  reg("log across uploads", [](benchmark::State& s) { BM_LogAcrossUploads(s, false); })->Iterations(1)->UseRealTime();
  reg("log across uploads while the desk reads", [](benchmark::State& s) { BM_LogAcrossUploads(s, true); })
      ->Iterations(1)
      ->UseRealTime();
  reg("start-up with the daily copy due", [](benchmark::State& s) { BM_StartupWithDailyCopyDue(s, false); })
      ->Iterations(2)
      ->UseRealTime();
  reg("start-up and the daily copy checked", [](benchmark::State& s) { BM_StartupWithDailyCopyDue(s, true); })
      ->Iterations(2)
      ->UseRealTime();
  reg("quick_check", BM_QuickCheck)->Iterations(2)->UseRealTime();
  reg("create_backup", BM_CreateBackup)->Iterations(2)->UseRealTime();
  reg("cp + sync", BM_CopyAndSync)->Iterations(2)->UseRealTime();
  reg("restore_backup", BM_RestoreBackup)->Iterations(1)->UseRealTime();
  reg("poll during create_backup",
      [](benchmark::State& s) {
        TempDir out;
        BM_PollDuringCommand(s, "create_backup", {{"path", (out / "copy.db").string()}});
      })
      ->Iterations(1)
      ->UseRealTime();
  // Last: today's export keeps the whole archive in memory.
  reg("export_data", BM_ExportData)->Iterations(1)->UseRealTime();
  reg("sqlite3 -json | gzip", BM_SqliteJsonGzip)->Iterations(1)->UseRealTime();
  reg("poll during export_data",
      [](benchmark::State& s) {
        TempDir out;
        BM_PollDuringCommand(s, "export_data", {{"path", (out / "export.zip").string()}});
      })
      ->Iterations(1)
      ->UseRealTime();
}

// Keeps each run's time per iteration (ms) and its counters.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      // Of a row with repetitions, its median stands for it.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      const std::string name = run.run_name.function_name;
      times_[name] = run.GetAdjustedRealTime();
      for (const auto& [counter, value] : run.counters) counters_[name + " " + counter] = value.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_table() const {
    std::printf("\n%-46s %12s %12s %8s   %s\n", "what", "ours", "floor", "ratio", "goal");
    row_ms("list_members", "list_members", "list_members bare statement", "under 50 ms and 2 x");
    row_ms("list_members, its first 60 rows", "list_members first rows", "list_members first rows bare statement",
           "under 2 x, or 0.5 ms over");
    row_ms("list_members after a write", "list_members after a write",
           "list_members bare statement after a write", "under 2 x");
    row_ms("list_members, bare statement on the bench thread", "list_members bare statement on the bench thread",
           "list_members bare statement", "-");
    row_ms("list_members (before: whole-gym statement)", "list_members whole-gym statement",
           "list_members bare statement", "-");
    list_answer_rows();
    for (const char* during : {"list_members", "dashboard_summary", "upload", "export_data", "create_backup"}) {
      const std::string key = std::string("poll during ") + during;
      row(("poll p99 during " + std::string(during)).c_str(), value(key + " p99_ms"), value("poll idle p99_ms"), "ms",
          "under 100 ms");
    }
    row("dashboard_summary", time("dashboard_summary"), -1, "ms", "under 50 ms");
    row_ms("export_data time", "export_data", "sqlite3 -json | gzip", "under 1.5 x");
    row("export_data peak memory", value("export_data peak_mib"), value("sqlite3 -json | gzip peak_mib"), "MiB",
        "under 64 MiB");
    for (const char* owners : {"unlinked", "linked"}) {
      const double ours = value(std::string("upload ") + owners + " lines_per_s");
      const double floor = value(std::string("upload floor ") + owners + " lines_per_s");
      row((std::string("upload lines/s, ") + owners).c_str(), ours, floor, "/s", "at least 0.5 x");
    }
    row("log during three uploads, largest", value("log across uploads largest_mib"), -1, "MiB", "under 256 MiB");
    row("log 3 s after each upload, largest", value("log across uploads after_3s_mib"), -1, "MiB", "under 64 MiB");
    row("log during three uploads, desk reading, largest", value("log across uploads while the desk reads largest_mib"),
        -1, "MiB", "under 256 MiB");
    row("log 3 s after each upload, desk reading, largest",
        value("log across uploads while the desk reads after_3s_mib"), -1, "MiB", "under 64 MiB");
    row_ms("start-up with the daily copy due", "start-up with the daily copy due", "cp + sync", "under 1.5 x");
    row("start-up and the daily copy checked", time("start-up and the daily copy checked"),
        time("cp + sync") + time("quick_check"), "ms", "under 1.5 x cp + sync + quick_check");
    row_ms("quick_check", "quick_check", "cp + sync", "-");
    row_ms("create_backup", "create_backup", "cp + sync", "under 1.5 x");
    row_ms("restore_backup", "restore_backup", "cp + sync", "under 20 s");
    row("restore_backup, peak of the data folder", value("restore_backup peak_mib"),
        value("restore_backup database_mib"), "MiB", "under 3 x the database");
    print_page_call_rows();
  }

  // During one upload: each reading command beside list_packages asked in
  // the same rotation; the desk's writes against their bound alone.
  void print_page_call_rows() const {
    const double packages = value("reads during upload list_packages p99_ms");
    for (const std::string& command : kReadingCalls) {
      for (const char* figure : {"worst", "p99"}) {
        const std::string counter = command + " " + figure + "_ms";
        row((command + " during an upload, " + figure).c_str(), value("reads during upload " + counter), packages,
            "ms", "under 3 x, or 100 ms");
      }
    }
    // Each against itself asked during an upload with no call held.
    for (const std::string& command : kReadsAfterAHeldCall) {
      for (const char* figure : {"worst", "p99"}) {
        const std::string counter = command + " " + figure + "_ms";
        row((command + " after a held call, " + figure).c_str(),
            value("screen reads after a held call during upload " + counter),
            value("screen reads during upload " + counter), "ms", "under 3 x, or 1 s");
      }
    }
    row("the held enrolment, answered after",
        value("screen reads after a held call during upload enroll_fingerprint worst_ms"), -1, "ms", "-");
    for (const std::string& command : kDeskWrites) {
      for (const char* figure : {"worst", "p99"}) {
        const std::string counter = command + " " + figure + "_ms";
        row((command + " during an upload, " + figure).c_str(), value("desk writes during upload " + counter), -1,
            "ms", "under 500 ms");
      }
    }
  }

 private:
  // Each list beside its bare statement.
  void list_answer_rows() const {
    for (const char* what :
         {"list_attendance today", "list_attendance a year", "list_payments this month", "list_payments unpaid"}) {
      row_ms(what, what, std::string(what) + " bare statement", "under 2 x");
    }
    in_turn_row("list_audit_log 300", "list_audit_log 300", "under 2 x, or 0.5 ms over");
    in_turn_row("list_audit_log 2000", "list_audit_log 2000", "under 2 x");
    // What any call costs beside its statement: the hand-over to a database
    // thread and back, the arguments, the access check.
    in_turn_row("list_audit_log 1 (a call's fixed cost)", "list_audit_log 1", "-");
    for (const char* command : {"app_status", "get_settings", "list_users", "staff_attendance_month"}) {
      in_turn_row(command, command, "under 2 x, or 0.5 ms over");
    }
  }

  double time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? -1 : it->second;
  }
  double value(const std::string& key) const {
    auto it = counters_.find(key);
    return it == counters_.end() ? -1 : it->second;
  }
  // A command and its floor asked in turn (BM_InTurn): their median calls.
  void in_turn_row(const char* what, const std::string& name, const char* goal) const {
    row(what, value(name + " in turn ours p50_ms"), value(name + " in turn floor p50_ms"), "ms", goal);
  }
  void row_ms(const char* what, const std::string& ours, const std::string& floor, const char* goal) const {
    row(what, time(ours), time(floor), "ms", goal);
  }
  static void row(const char* what, double ours, double floor, const char* unit, const char* goal) {
    auto cell = [&](double v) {
      char text[32];
      if (v < 0) return std::string("-");
      std::snprintf(text, sizeof text, v >= 100 ? "%.0f %s" : v >= 1 ? "%.1f %s" : "%.2f %s", v, unit);
      return std::string(text);
    };
    char ratio[16] = "-";
    if (ours >= 0 && floor > 0) std::snprintf(ratio, sizeof ratio, "%.2f", ours / floor);
    std::printf("%-46s %12s %12s %8s   %s\n", what, cell(ours).c_str(), cell(floor).c_str(), ratio, goal);
  }

  std::map<std::string, double> times_;
  std::map<std::string, double> counters_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::large_gym();
  register_all();
  register_page_calls_during_upload();
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_table();
  benchmark::Shutdown();
  return 0;
}
