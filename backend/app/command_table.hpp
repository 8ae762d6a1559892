#pragma once
// The command table and the answer of one call, as the dispatcher and the
// callers (the page channel, the driver) see them.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/outside_json.hpp"
#include "state/command.hpp"

namespace ombrelin {

// Every command of the program.
const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command(std::string_view name);
// The commands that still answer while the database file is kept as
// start-up found it (damaged, or empty beside copies): the status, the
// start-up stages, signing out and the restore that mends it.
bool answers_over_database_problem(std::string_view name);

// Sent by the shell, not by a command: events meant for the pages were
// dropped (a page fell behind), so every page loads afresh what it shows
// from events.
inline constexpr std::string_view kEventsReloadEvent = "events:reload";

// Every event the back end sends to the pages, with its payload's shape.
struct EventSpec {
  std::string_view name;
  ShapeOf payload;
};
const std::vector<EventSpec>& event_table();

// The answer of one call: a JSON result, or the failure's JSON string.
struct Answer {
  bool ok;
  std::string json;
};
using Reply = std::function<void(Answer)>;

}  // namespace ombrelin
