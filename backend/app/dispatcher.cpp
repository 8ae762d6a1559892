// The one dispatcher: finds the command, hands it to its lane of the
// database's threads, where it reads its arguments, checks who is calling,
// runs the body and answers once.

#include <nlohmann/json.hpp>

#include "app/application.hpp"
#include "core/json_read.hpp"
#include "state/guards.hpp"

namespace ombrelin {
namespace {

using nlohmann::json;

std::string argument_error(std::string_view key, std::string_view command, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
         std::string(detail);
}

std::any read_value(const ArgSpec& spec, const json& value) {
  switch (spec.kind) {
    case ArgKind::Text: return json_read::text(value);
    case ArgKind::Integer: return json_read::integer(value);
    case ArgKind::Boolean: return json_read::boolean(value);
    case ArgKind::Record: return spec.reader(value);
  }
  return {};
}

// Reads every declared argument in order; the first that fails ends the call
// before the body (and any session check) runs.
Args read_args(const CommandSpec& command, const json& raw, const std::optional<ArgFault>& fault) {
  if (fault) throw AppError::msg(argument_error(fault->key, command.name, fault->detail));
  static const json kEmpty = json::object();
  const json& object = raw.is_object() ? raw : kEmpty;
  Args args;
  for (const ArgSpec& spec : command.args) {
    auto it = object.find(spec.key);
    const bool absent = it == object.end();
    if (absent && spec.required) {
      throw AppError::msg(argument_error(spec.key, command.name,
                                         "command " + std::string(command.name) + " missing required key " +
                                             std::string(spec.key)));
    }
    if (!spec.required && (absent || it->is_null())) continue;
    try {
      args.put(spec.key, read_value(spec, *it));
    } catch (const json_read::Mismatch& e) {
      throw AppError::msg(argument_error(spec.key, command.name, e.what()));
    }
  }
  return args;
}

// Against the session the call was made in, never whoever is signed in when
// it runs: once that session has ended (a sign-out, another sign-in, a
// restore) the call is refused before its body, and changes nothing.
std::optional<SessionUser> check_access(const CommandSpec& command, const AppState& state,
                                        const SessionTicket& ticket) {
  switch (command.access) {
    case Access::None: return std::nullopt;
    case Access::Own:
      // The body checks for itself, against the slot, which holds the
      // session the call was made in as long as it lasts. One made with
      // nobody signed in (a restore before the setup) needs no session.
      if (ticket.user && !state.session.lasts(ticket)) throw AppError::unauthenticated();
      return std::nullopt;
    case Access::SignedIn: return require_session(state, ticket);
    case Access::Roles: return require_role(state, ticket, command.roles);
  }
  return std::nullopt;
}

// While start-up's problem with the file stands, the file is there only to
// be restored over: no command reads it as the gym's state (a damaged users
// table must not answer a wrong password) and none writes to it.
void refuse_while_database_problem(const CommandSpec& command, const AppState& state) {
  if (answers_over_database_problem(command.name) || !state.db) return;
  if (auto problem = state.db->problem()) throw AppError::msg(*problem);
}

Answer answer_of(CommandContext& ctx, const Result& result) {
  if (ctx.answer_text) return Answer{true, std::move(*ctx.answer_text)};
  return Answer{true, dump_result(result)};
}

Answer failure_answer() { return Answer{false, error_to_ui_text(current_exception_as_app_error())}; }

Answer run_command(Application& app, const CommandSpec& command, const json& raw_args,
                   const std::optional<ArgFault>& fault, const SessionTicket& ticket) {
  try {
    refuse_while_database_problem(command, app.state());
    Args args = read_args(command, raw_args, fault);
    CommandContext ctx{app, args, check_access(command, app.state(), ticket), std::nullopt, {}};
    return answer_of(ctx, command.handler(ctx));
  } catch (...) {
    return failure_answer();
  }
}

// A command that hashes, between its two stages: the hashing thread reads
// the arguments, checks the caller and hashes; the writer's thread checks
// the caller again and runs the body. Answered once, by whichever stage
// ends it.
class HashingCall : public std::enable_shared_from_this<HashingCall> {
 public:
  HashingCall(Application& app, const CommandSpec& command, json raw_args, std::optional<ArgFault> fault,
              Reply reply)
      : app_(app), command_(command), raw_args_(std::move(raw_args)), fault_(std::move(fault)),
        reply_(std::move(reply)) {}

  CommandLanes::Finish prepare(const SessionTicket& ticket) {
    try {
      ticket_ = ticket;
      refuse_while_database_problem(command_, app_.state());
      args_ = read_args(command_, raw_args_, fault_);
      ctx_.emplace(CommandContext{app_, args_, check_access(command_, app_.state(), ticket_), std::nullopt, {}});
      if (std::optional<Result> early = command_.hashing.prepare(*ctx_)) {
        reply_(answer_of(*ctx_, *early));
        return {};
      }
    } catch (...) {
      reply_(failure_answer());
      return {};
    }
    return [self = shared_from_this()] { self->finish(); };
  }

 private:
  void finish() {
    Answer answer{false, {}};
    try {
      // A sign-out queued on the writer just before this call was asked
      // has run by now: the caller's session is checked again before it
      // stores.
      ctx_->user = check_access(command_, app_.state(), ticket_);
      answer = answer_of(*ctx_, command_.handler(*ctx_));
    } catch (...) {
      answer = failure_answer();
    }
    reply_(std::move(answer));
  }

  Application& app_;
  const CommandSpec& command_;
  json raw_args_;
  std::optional<ArgFault> fault_;
  Reply reply_;
  SessionTicket ticket_;
  Args args_;
  std::optional<CommandContext> ctx_;
};

}  // namespace

std::string dump_result(const nlohmann::ordered_json& result) {
  return result.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool invoke_handler(Application& app, std::string_view name, const json& args, Reply reply,
                    const std::optional<ArgFault>& fault) {
  const CommandSpec* command = find_command(name);
  if (!command) return false;
  // Never on the caller's thread: the window keeps painting and taking keys
  // whatever a command does.
  if (command->hashing.prepare) {
    auto call = std::make_shared<HashingCall>(app, *command, args, fault, std::move(reply));
    app.command_lanes().post_hashing([call](const SessionTicket& ticket) { return call->prepare(ticket); },
                                     command->hashing.signs_in);
    return true;
  }
  app.command_lanes().post(command->lane,
                           [&app, command, args, fault, reply = std::move(reply)](const SessionTicket& ticket) {
                             reply(run_command(app, *command, args, fault, ticket));
                           },
                           command->ends_session);
  return true;
}

void dispatch(Application& app, std::string_view name, const json& args, Reply reply,
              const std::optional<ArgFault>& fault) {
  if (!invoke_handler(app, name, args, reply, fault)) {
    reply(Answer{false, error_to_ui_text(AppError::msg("Command " + std::string(name) + " not found"))});
  }
}

}  // namespace ombrelin
