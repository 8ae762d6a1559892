// Every statement the reading commands, a terminal's poll and an upload run
// on the large gym, with the time it took and SQLite's query plan. Lines
// that read a whole big table or sort in a temporary tree are marked "<<",
// so a plan that went wrong stands out. Not a benchmark: run it after
// changing a query.
//
//   build-bench/large_gym_plans [--analyzed] [command-name ... | terminal]
//
// --analyzed runs ANALYZE first (as PRAGMA optimize would leave it), to see
// the plans with statistics too.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/application.hpp"
#include "core/clock.hpp"
#include "db/meta.hpp"
#include "gateway/lifecycle.hpp"
#include "large_gym.hpp"
#include "state/guards.hpp"
#include "support/terminal_simulator.hpp"

namespace {

using namespace ombrelin;
using nlohmann::json;

// The user id of the owner session that is set before any command is dispatched.
constexpr const char* kOwnerId = "00000001-1111-4222-8333-000000001eef";

// A shell that ignores every event and window request and reports autostart as enabled, so the
// application runs with no windows.
class QuietShell : public ShellHandle {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
  void emit_to(std::string_view, std::string_view, const nlohmann::ordered_json&) override {}
  void show_main_window() override {}
  void close_window(std::string_view) override {}
  bool enable_autostart() override { return true; }
};

// One traced statement: its SQL text and how long it ran, in milliseconds.
struct Statement {
  std::string sql;
  double ms = 0;
};

// The profile trace callback: the fourth argument points to the elapsed nanoseconds, so 2,500,000
// ns is stored as 2.5 ms. A null SQL text is stored as an empty string.
int record_statement(unsigned, void* context, void* stmt, void* nanoseconds) {
  auto* out = static_cast<std::vector<Statement>*>(context);
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
  out->push_back({sql ? sql : "", static_cast<double>(*static_cast<sqlite3_int64*>(nanoseconds)) / 1e6});
  return 0;
}

// A sort in a temporary tree, or a walk through a whole table rather than
// an index (co-routines and the small CTEs of our own statements aside).
bool suspicious(const std::string& line) {
  // A temporary tree marks the line even when an index is also used.
  if (line.find("TEMP B-TREE") != std::string::npos) return true;
  // Only lines that begin with "SCAN " and name no index can be full-table walks.
  if (line.rfind("SCAN ", 0) != 0 || line.find("INDEX") != std::string::npos) return false;
  // The match starts just past "SCAN " and is a prefix match. "SCAN members" is flagged, while
  // "SCAN CONSTANT ROW", or any name starting with "day", "plan" or "page", is not.
  for (const char* own : {"CONSTANT ROW", "(subquery", "day", "plan", "page"}) {
    if (line.compare(5, std::string(own).size(), own) == 0) return false;
  }
  return true;
}

// Prints each statement's time and SQL, then reruns its text under EXPLAIN QUERY PLAN and prints
// column 3 of each plan row. If a statement fails to prepare or step, its error is printed and the
// remaining statements still run.
void print_plans(db::Connection& conn, const std::vector<Statement>& statements) {
  for (const auto& statement : statements) {
    std::printf("  %8.2f ms  %s\n", statement.ms, statement.sql.c_str());
    try {
      db::Statement plan(conn, "EXPLAIN QUERY PLAN " + statement.sql);
      while (plan.executeStep()) {
        const std::string line = plan.getColumn(3).getString();
        std::printf("              %s %s\n", suspicious(line) ? "<<" : "  ", line.c_str());
      }
    } catch (const std::exception& e) {
      std::printf("              (no plan: %s)\n", e.what());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> wanted(argv + 1, argv + argc);
  // std::erase removes every "--analyzed" and returns how many it removed, so the flag may appear
  // anywhere. The words left over filter which commands run.
  const bool analyzed = std::erase(wanted, "--analyzed") > 0;
  bench::GymCopy copy;
  QuietShell shell;
  Application app(shell, Application::Options{.show_windows = false, .worker_threads = 2});
  app.open(DataFolderLock::take(copy.dir(), "bench"));
  if (analyzed) {
    auto conn = app.state().db->lock();
    // analysis_limit bounds the rows ANALYZE examines per index, which keeps it short on the large
    // tables.
    conn->exec("PRAGMA analysis_limit = 400; ANALYZE;");
  }
  // The session must exist before any command is dispatched.
  set_session(app.state(), SessionUser{kOwnerId, "Owner", "staff1", "OWNER"});

  std::string member_id, payment_id;
  {
    auto conn = app.state().db->lock();
    // The ids are read from the data so that the get_member, get_receipt and memberId calls name
    // real rows. The fixed rowid makes each run pick the same member.
    member_id = db::text(db::query_row(*conn, "SELECT id FROM members WHERE rowid = 4321"), 0);
    payment_id = db::text(db::query_row(*conn, "SELECT id FROM payments WHERE status = 'PAID' LIMIT 1"), 0);
  }
  const std::string today = format_date(today_date());
  const std::string month_ago = format_date(add_days(today_date(), -30));
  // Run in this order. A name listed on the command line runs every entry with that name.
  const std::pair<std::string, json> calls[] = {
      {"list_members", json::object()},
      {"list_members", {{"search", "pere"}}},
      {"list_members", {{"search", "10042"}}},
      {"list_members", {{"status", "ACTIVE"}, {"plan", "EXPIRING"}}},
      {"get_member", {{"id", member_id}}},
      {"list_payments", json::object()},
      {"list_payments", {{"status", "PENDING"}}},
      {"list_payments", {{"from", month_ago}, {"to", today}}},
      {"get_receipt", {{"paymentId", payment_id}}},
      {"list_attendance", json::object()},
      {"list_attendance", {{"from", month_ago}, {"to", today}}},
      {"list_attendance", {{"memberId", member_id}}},
      {"unknown_punches", json::object()},
      {"gateway_overview", json::object()},
      {"list_device_commands", json::object()},
      {"staff_attendance_month", {{"month", today.substr(0, 7)}}},
      {"list_salary_configs", json::object()},
      {"list_payroll_runs", json::object()},
      {"list_users", json::object()},
      {"list_packages", json::object()},
      {"get_settings", json::object()},
      {"dashboard_summary", json::object()},
      {"list_audit_log", json::object()},
  };

  std::vector<Statement> statements;
  // Takes the database lock to install or remove the profile callback. The callback appends to
  // statements, which is captured by reference.
  auto trace = [&](bool on) {
    auto conn = app.state().db->lock();
    sqlite3_trace_v2(conn->getHandle(), on ? SQLITE_TRACE_PROFILE : 0, on ? &record_statement : nullptr, &statements);
  };
  for (const auto& [name, args] : calls) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), name) == wanted.end()) continue;
    statements.clear();
    trace(true);
    // The answer may arrive on a worker thread, so the future blocks here until it is set. The
    // measured time therefore includes dispatch.
    std::promise<Answer> answered;
    auto answer = answered.get_future();
    const auto start = std::chrono::steady_clock::now();
    dispatch(app, name, args, [&answered](Answer a) { answered.set_value(std::move(a)); });
    const auto result = answer.get();
    const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Tracing must stop first: the EXPLAIN statements in print_plans would otherwise be appended
    // to the vector that is being iterated.
    trace(false);
    std::printf("%s %s: %.1f ms%s\n", name.c_str(), args.dump().c_str(), took, result.ok ? "" : " (failed)");
    // The lock is held for the whole printout.
    auto conn = app.state().db->lock();
    print_plans(*conn, statements);
  }

  // Runs when there is no filter or when "terminal" is named.
  if (wanted.empty() || std::find(wanted.begin(), wanted.end(), "terminal") != wanted.end()) {
    const uint16_t port = testing_support::free_loopback_port();
    {
      auto conn = app.state().db->lock();
      // The gateway listens on a free loopback port, stored in app meta before the restart.
      set_app_meta(*conn, "gateway_port", std::to_string(port));
    }
    app.state().gateway->listen.address = "127.0.0.1";
    app.restart_gateway();
    // Polls every 5 ms with no limit, so a gateway that never reaches RUNNING stalls here.
    while (gateway_status(*app.state().gateway).state != "RUNNING") {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string tomorrow = format_date(add_days(today_date(), 1));
    const std::pair<std::string, std::pair<std::string, std::string>> requests[] = {
        {"poll", {"GET", "/iclock/getrequest?SN=ZKB1230001"}},
        {"upload", {"POST", "/iclock/cdata?SN=ZKB1230001&table=ATTLOG"}},
    };
    for (const auto& [what, request] : requests) {
      statements.clear();
      trace(true);
      // The upload body holds three tab-separated attendance lines dated tomorrow. The poll sends
      // an empty body.
      const std::string body = what == "upload" ? "10042\t" + tomorrow + " 06:00:00\t0\t1\n900\t" + tomorrow +
                                                      " 06:00:00\t0\t1\n999999\t" + tomorrow + " 06:00:00\t0\t1\n"
                                                : "";
      testing_support::terminal_request(port, request.first, request.second, body);
      trace(false);
      std::printf("terminal %s:\n", what.c_str());
      auto conn = app.state().db->lock();
      print_plans(*conn, statements);
    }
  }
  // The application is shut down before main returns.
  app.shutdown();
  return 0;
}
