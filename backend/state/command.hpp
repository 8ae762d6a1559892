#pragma once
// The shape of one command: its arguments, who may call it, how it runs, and
// the body, with what the body may reach. The command table (app/) lists
// every command as data.

#include <any>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_shape.hpp"
#include "db/sql.hpp"
#include "state/session.hpp"
#include "state/startup.hpp"

namespace ombrelin {

struct AppState;
class ShellHandle;


enum class ArgKind { Text, Integer, Boolean, Record };

// Reads a record argument (or an enumeration) from its JSON value; throws
// json_read::Mismatch when the value does not fit.
using RecordReader = std::any (*)(const nlohmann::json& value);
// The declared shape of a record argument or of a command's result, kept
// beside the code that reads or writes it.
using ShapeOf = shape::Shape (*)();

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
  bool required;
  RecordReader reader = nullptr;
  ShapeOf shape = nullptr;  // records only
};

inline ArgSpec text_arg(std::string_view key) { return {key, ArgKind::Text, true}; }
inline ArgSpec opt_text_arg(std::string_view key) { return {key, ArgKind::Text, false}; }
inline ArgSpec integer_arg(std::string_view key) { return {key, ArgKind::Integer, true}; }
inline ArgSpec opt_integer_arg(std::string_view key) { return {key, ArgKind::Integer, false}; }
inline ArgSpec boolean_arg(std::string_view key) { return {key, ArgKind::Boolean, true}; }
inline ArgSpec opt_boolean_arg(std::string_view key) { return {key, ArgKind::Boolean, false}; }
inline ArgSpec record_arg(std::string_view key, RecordReader reader, ShapeOf shape) {
  return {key, ArgKind::Record, true, reader, shape};
}

// The arguments of one call, read and typed before the body runs.
class Args {
 public:
  void put(std::string_view key, std::any value) { values_.insert_or_assign(std::string(key), std::move(value)); }

  std::string text(std::string_view key) const { return get<std::string>(key); }
  std::optional<std::string> opt_text(std::string_view key) const { return opt<std::string>(key); }
  int64_t integer(std::string_view key) const { return get<int64_t>(key); }
  std::optional<int64_t> opt_integer(std::string_view key) const { return opt<int64_t>(key); }
  bool boolean(std::string_view key) const { return get<bool>(key); }
  std::optional<bool> opt_boolean(std::string_view key) const { return opt<bool>(key); }
  template <class T>
  const T& record(std::string_view key) const {
    return std::any_cast<const T&>(values_.at(std::string(key)));
  }

 private:
  template <class T>
  T get(std::string_view key) const {
    return std::any_cast<T>(values_.at(std::string(key)));
  }
  template <class T>
  std::optional<T> opt(std::string_view key) const {
    auto it = values_.find(std::string(key));
    if (it == values_.end()) return std::nullopt;
    return std::any_cast<T>(it->second);
  }
  std::map<std::string, std::any> values_;
};

enum class Mode { Sync, Task };

// Which of the back end's database threads a command runs on: the writer's
// (the default: anything that may write, in the order of the calls), the
// readers' (commands that only read, beside each other and beside the
// writer), or the writer's between terminal uploads (commands that store a
// result drawn from punches: held until no upload is in progress, so they
// see each upload whole; see state/upload_barrier.hpp).
enum class Lane { Writer, Readers, WriterBetweenUploads };

// Who may call: nobody needs to be signed in, anyone signed in, a list of
// roles, or the body decides (its own rules).
enum class Access { None, SignedIn, Roles, Own };

inline constexpr std::string_view kOwner = "OWNER";
inline constexpr std::string_view kManager = "MANAGER";
inline constexpr std::string_view kFrontDesk = "FRONT_DESK";
inline constexpr std::string_view kTrainer = "TRAINER";

// What a command body may reach beyond its arguments: the shared state, the
// desktop, the gateway's switch and the start-up record. The application
// provides it; no body sees the application itself.
class CommandHost {
 public:
  virtual ~CommandHost() = default;
  virtual AppState& state() = 0;
  virtual ShellHandle& shell() = 0;
  // Stops the running gateway instance and starts a new one; returns at once
  // and cannot fail. The caller holds neither the database lock nor the
  // gateway's control lock.
  virtual void restart_gateway() = 0;
  // Stops the gateway and starts nothing; cannot fail.
  virtual void stop_gateway() = 0;
  virtual Startup& startup() = 0;
  virtual void mark_startup_stage(StartupStage stage) = 0;
  // Runs `write` on the writer's connection without waiting for the writer:
  // at once when nobody holds it (what it throws reaches the caller), else
  // later on the writer's thread, after the work queued there, and at the
  // latest when the application shuts down (what it throws then goes to the
  // standard error stream, after `what`). For a read that records itself;
  // the caller holds no lease and not the writer.
  virtual void write_without_waiting(std::string_view what, std::function<void(db::Connection&)> write) = 0;
};

struct CommandContext {
  CommandHost& host;
  const Args& args;
  // The caller, checked against the command's access before the body runs;
  // empty for commands that need no session.
  std::optional<SessionUser> user;

  AppState& state() const { return host.state(); }
  // The acting user of a guarded command.
  const SessionUser& actor() const { return *user; }

  // A body whose answer SQLite has already written as JSON text leaves it
  // here and returns null; the text is sent as it stands.
  std::optional<std::string> answer_text;

  // What the hashing stage of a command worked out for its body.
  std::any prepared;
};

using Result = nlohmann::ordered_json;

// An optional value as a result field: the value, or null.
template <class T>
Result json_or_null(const std::optional<T>& value) {
  return value ? Result(*value) : Result(nullptr);
}
using Handler = Result (*)(CommandContext& ctx);

// The first stage of a command that hashes a password or PIN: it runs on
// the hashing thread, after the arguments and the session were checked, and
// leaves what it worked out in `ctx.prepared` for the body, which then
// checks again and stores on the writer's thread. A result (or a throw) is
// the answer at once, and the body does not run.
using Preparer = std::optional<nlohmann::ordered_json> (*)(CommandContext& ctx);

struct HashingStage {
  Preparer prepare = nullptr;
  // It signs someone in: every call made after it waits for its body, not
  // only the reads.
  bool signs_in = false;
};

struct CommandSpec {
  std::string_view name;
  std::vector<ArgSpec> args;
  Access access;
  std::vector<std::string_view> roles;  // for Access::Roles
  Mode mode;
  Handler handler;
  ShapeOf result;
  Lane lane = Lane::Writer;
  // Why a command whose statements may all only read is on the writer's
  // lane; for a command on the readers' lane, what it records all the same
  // (never through its read connection). Empty for the others.
  std::string_view lane_reason = {};
  // Set for the commands that hash (on the writer's lane): the stage that
  // runs off the writer's thread first.
  HashingStage hashing = {};
  // It signs out (a Lock, a restore): it waits for a call asked before it
  // that hashes, so that one runs in the session it was asked in.
  bool ends_session = false;
};

}  // namespace ombrelin
