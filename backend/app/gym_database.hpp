#pragma once
// The gym database as start-up opens it: never an empty file taken for a
// new gym while copies of the gym exist, never a damaged one taken for a gym
// awaiting setup or for a wrong password.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "db/sql.hpp"

namespace ombrelin {

struct GymDatabase {
  std::unique_ptr<db::Connection> conn;
  // What the owner is told when the file is kept as it is, naming the newest
  // copy in the backups folder; none when the file was brought up to date.
  std::optional<std::string> problem;
};

// Opens the database file of `data_dir` and brings it up to date. When the
// file is empty (0 bytes) while copies exist, or when the tables the program
// reads its own state from (the schema, app_meta, users, tenant, branch) are
// damaged, it is opened as it is instead, with nothing written to it, and the
// problem says which. An empty file whose log holds data is damaged too: its
// log is first moved to a name of its own beside it, which SQLite never
// opens (it would delete the log as it opened the empty file).
GymDatabase open_gym_database(const std::filesystem::path& data_dir);

// The newest file in the backups folder that begins as a SQLite database
// does and whose state tables are sound (the newest of all when none is);
// links are not followed.
std::optional<std::filesystem::path> newest_copy(const std::filesystem::path& data_dir);

}  // namespace ombrelin
