#pragma once
// Where the program keeps its database: one stable per-user folder, with an
// older sibling folder still honoured when only it holds a database. The
// folder holds password hashes and the receipt signing key, so it and what
// is in it are kept to their owner.

#include <filesystem>
#include <string>

#include "config/app_config.hpp"

namespace ombrelin {

// $XDG_DATA_HOME/<app id>, or ~/.local/share/<app id>. Throws AppError::Shell
// when neither variable tells a home.
std::filesystem::path primary_data_dir();

// Picks primary or its legacy sibling (never copying between them) and
// creates the chosen folder with make_private_dir.
std::filesystem::path choose_data_dir(const std::filesystem::path& primary);

// Creates the folder (and missing parents) with rights for its owner only
// (0700). An existing folder is left as it is: tighten_data_folder, run by
// its owner, takes care of that.
void make_private_dir(const std::filesystem::path& folder);

// Takes away from group and others what older versions left them: the data
// folder and its backups folder become 0700, the database, its -wal and
// -shm, the lock file and every copy in the backups folder 0600. Symbolic
// links are left alone. Answers the first failure's text, or "" when all
// went well; nothing is undone on failure.
std::string tighten_data_folder(const std::filesystem::path& data_dir);

}  // namespace ombrelin
