#pragma once
// The shape of one command: its arguments, who may call it, how it runs, and
// the body. The command table (command_table.cpp) lists every command as data.

#include <any>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.hpp"
#include "state/session.hpp"

namespace ombrelin {

class Application;
struct AppState;

enum class ArgKind { Text, Integer, Boolean, Record };

// Reads a record argument (or an enumeration) from its JSON value; throws
// json_read::Mismatch when the value does not fit.
using RecordReader = std::any (*)(const nlohmann::json& value);

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
  bool required;
  RecordReader reader = nullptr;
};

inline ArgSpec text_arg(std::string_view key) { return {key, ArgKind::Text, true}; }
inline ArgSpec opt_text_arg(std::string_view key) { return {key, ArgKind::Text, false}; }
inline ArgSpec integer_arg(std::string_view key) { return {key, ArgKind::Integer, true}; }
inline ArgSpec opt_integer_arg(std::string_view key) { return {key, ArgKind::Integer, false}; }
inline ArgSpec boolean_arg(std::string_view key) { return {key, ArgKind::Boolean, true}; }
inline ArgSpec opt_boolean_arg(std::string_view key) { return {key, ArgKind::Boolean, false}; }
inline ArgSpec record_arg(std::string_view key, RecordReader reader) { return {key, ArgKind::Record, true, reader}; }

// An argument that broke a rule of reading outside JSON (nested too deep, a
// key repeated): the call is refused with it before anything is read.
struct ArgFault {
  std::string key;
  std::string detail;
};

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

// Who may call: nobody needs to be signed in, anyone signed in, a list of
// roles, or the body decides (its own rules).
enum class Access { None, SignedIn, Roles, Own };

inline constexpr std::string_view kOwner = "OWNER";
inline constexpr std::string_view kManager = "MANAGER";
inline constexpr std::string_view kFrontDesk = "FRONT_DESK";
inline constexpr std::string_view kTrainer = "TRAINER";

struct CommandContext {
  Application& app;
  const Args& args;
  // The caller, checked against the command's access before the body runs;
  // empty for commands that need no session.
  std::optional<SessionUser> user;

  AppState& state() const;
  // The acting user of a guarded command.
  const SessionUser& actor() const { return *user; }
};

using Result = nlohmann::ordered_json;

// An optional value as a result field: the value, or null.
template <class T>
Result json_or_null(const std::optional<T>& value) {
  return value ? Result(*value) : Result(nullptr);
}
using Handler = Result (*)(CommandContext& ctx);

struct CommandSpec {
  std::string_view name;
  std::vector<ArgSpec> args;
  Access access;
  std::vector<std::string_view> roles;  // for Access::Roles
  Mode mode;
  Handler handler;
};

// Every command of the program.
const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command(std::string_view name);

// The answer of one call: a JSON result, or the failure's JSON string.
struct Answer {
  bool ok;
  std::string json;
};
using Reply = std::function<void(Answer)>;

}  // namespace ombrelin
