// How long work queued on the writer's thread (a terminal's upload step, a
// desk write) waits while a call hashes: a probe posted to the writer every
// 5 ms, its wait measured from posting to running. Compared, in the same
// run, with the same probes while nothing else runs. Prints the worst and
// the 99th percentile wait of each, and how long the call took.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <argon2.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/application.hpp"
#include "small_gym.hpp"
#include "core/clock.hpp"
#include "core/db_workers.hpp"
#include "db/meta.hpp"
#include "state/guards.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"
#include "users/secrets.hpp"

namespace {

using namespace ombrelin;
using Clock = std::chrono::steady_clock;
using testing_support::TempDir;

constexpr int kStaffWithPins = 20;

enum class Cost { Ours, Bound };

// The costliest text a stored hash may be (64 MiB, 3 passes, 16 lanes), as a
// restored backup may hold.
std::string hash_at_the_bound(const std::string& secret) {
  const std::string salt = "bench-salt-bound";
  std::string encoded(argon2_encodedlen(3, 65536, 16, salt.size(), 32, Argon2_id), '\0');
  argon2id_hash_encoded(3, 65536, 16, secret.data(), secret.size(), salt.data(), salt.size(), 32, encoded.data(),
                        encoded.size());
  encoded.resize(std::strlen(encoded.c_str()));
  return encoded;
}

std::string hashed(const std::string& secret, Cost cost) {
  return cost == Cost::Bound ? hash_at_the_bound(secret) : users::hash_secret(secret);
}

// A gym with its owner signed in and twenty trainers, each with a PIN; the
// first trainer is a manager whose password is "manager-pass".
class Gym {
 public:
  explicit Gym(Cost cost) {
    app_ = std::make_unique<Application>(shell_, Application::Options{.show_windows = false, .worker_threads = 2});
    app_->open(DataFolderLock::take(dir_.path(), "bench"));
    auto conn = app_->state().db->lock();
    const auto now = now_timestamp();
    bench::seed_tenant_and_branch(*conn);
    db::execute(*conn,
                "INSERT INTO users(id, tenant_id, branch_id, full_name, username, email, role, password_hash, "
                "created_at, updated_at) VALUES ('owner', 't', 'b', 'Owner', 'owner', 'owner@gym.lk', 'OWNER', ?1, "
                "?2, ?2)",
                users::hash_secret("owner-pass"), now);
    for (int s = 1; s <= kStaffWithPins; ++s) {
      const std::string id = "s" + std::to_string(s);
      db::execute(*conn,
                  "INSERT INTO users(id, tenant_id, branch_id, full_name, username, email, role, password_hash, "
                  "pin_hash, created_at, updated_at) VALUES (?1, 't', 'b', ?2, ?1, ?3, ?4, ?5, ?6, ?7, ?7)",
                  id, "Staff " + std::to_string(s), id + "@gym.lk", s == 1 ? "MANAGER" : "TRAINER",
                  s == 1 ? hashed("manager-pass", cost) : users::hash_secret("trainer-pass"),
                  hashed(std::to_string(1000 + s), cost), now);
    }
    set_app_meta(*conn, "setup_complete", "1");
    set_session(app_->state(), load_session_user(*conn, "owner"));
  }
  ~Gym() { app_->shutdown(); }

  Application& app() { return *app_; }

  Answer call(const std::string& name, const nlohmann::json& args) {
    std::promise<Answer> answered;
    dispatch(*app_, name, args, [&answered](Answer a) { answered.set_value(std::move(a)); });
    return answered.get_future().get();
  }

 private:
  TempDir dir_;
  testing_support::FakeShell shell_;
  std::unique_ptr<Application> app_;
};

// Posts a no-op to the writer's thread every 5 ms while it lives and keeps
// how long each waited there.
class WriterProbe {
 public:
  explicit WriterProbe(Application& app) : writer_(app.db_workers().writer()) {
    thread_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        std::promise<void> ran;
        const auto posted = Clock::now();
        post_quietly(writer_, [&ran] { ran.set_value(); });
        ran.get_future().wait();
        waits_.push_back(Clock::now() - posted);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }

  // Stops probing and answers the waits, longest last.
  std::vector<Clock::duration> stop() {
    thread_.request_stop();
    thread_.join();
    std::sort(waits_.begin(), waits_.end());
    return waits_;
  }

 private:
  boost::asio::any_io_executor writer_;
  std::vector<Clock::duration> waits_;
  std::jthread thread_;  // last: stops before the rest goes
};

double in_ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Waits {
  std::vector<Clock::duration> all;
  void add(const std::vector<Clock::duration>& more) { all.insert(all.end(), more.begin(), more.end()); }
  double worst_ms() {
    std::sort(all.begin(), all.end());
    return all.empty() ? 0 : in_ms(all.back());
  }
  double p99_ms() {
    std::sort(all.begin(), all.end());
    return all.empty() ? 0 : in_ms(all[std::min(all.size() - 1, all.size() * 99 / 100)]);
  }
};

void report(benchmark::State& state, Waits& during, Waits& idle, double call_ms_total) {
  state.counters["writer_wait_worst_ms"] = during.worst_ms();
  state.counters["writer_wait_p99_ms"] = during.p99_ms();
  state.counters["idle_wait_worst_ms"] = idle.worst_ms();
  state.counters["idle_wait_p99_ms"] = idle.p99_ms();
  state.counters["call_ms"] = call_ms_total / static_cast<double>(state.iterations());
}

// Each iteration: probes for 300 ms while nothing runs, then during one
// call.
template <class MakeCall>
void probe_call(benchmark::State& state, Gym& gym, MakeCall make_call) {
  Waits during;
  Waits idle;
  double call_ms_total = 0;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      WriterProbe quiet(gym.app());
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      idle.add(quiet.stop());
    }
    const auto [name, args] = make_call(++n);
    state.ResumeTiming();
    WriterProbe probe(gym.app());
    const auto start = Clock::now();
    const Answer answer = gym.call(name, args);
    const auto took = Clock::now() - start;
    during.add(probe.stop());
    state.PauseTiming();
    if (!answer.ok && answer.json.find("Incorrect email or password.") == std::string::npos) {
      state.SkipWithError(("the call failed: " + answer.json).c_str());
    }
    call_ms_total += in_ms(took);
    state.ResumeTiming();
  }
  report(state, during, idle, call_ms_total);
}

// create_user with a PIN, checked against the twenty staff PINs.
void BM_CreateUserWithPin(benchmark::State& state) {
  Gym gym(static_cast<Cost>(state.range(0)));
  probe_call(state, gym, [](int n) {
    const std::string id = std::to_string(n);
    return std::pair<std::string, nlohmann::json>{
        "create_user",
        {{"input",
          {{"fullName", "New " + id},
           {"email", "new" + id + "@gym.lk"},
           {"role", "FRONT_DESK"},
           {"password", "front-pass"},
           {"pin", std::to_string(5000 + n)}}}}};
  });
}

// A wrong password for the manager.
void BM_SignInWrongPassword(benchmark::State& state) {
  Gym gym(static_cast<Cost>(state.range(0)));
  probe_call(state, gym, [](int) {
    return std::pair<std::string, nlohmann::json>{"local_email_login",
                                                  {{"email", "s1@gym.lk"}, {"password", "wrong-pass"}}};
  });
}

}  // namespace

// Arg 0: hashes as the program makes them; 1: at the bound.
BENCHMARK(BM_CreateUserWithPin)->ArgName("bound")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SignInWrongPassword)->ArgName("bound")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
