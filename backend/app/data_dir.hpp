#pragma once
// Where the program keeps its database: one stable per-user folder, with an
// older sibling folder still honoured when only it holds a database.

#include <filesystem>

namespace ombrelin {

inline constexpr const char* kAppId = "app.ombrelin.zorivar";
inline constexpr const char* kLegacyAppId = "app.ombrelin.offline";

// $XDG_DATA_HOME/<app id>, or ~/.local/share/<app id>. Throws AppError::Shell
// when neither variable tells a home.
std::filesystem::path primary_data_dir();

// Picks primary or its legacy sibling (never copying between them) and
// creates the chosen folder.
std::filesystem::path choose_data_dir(const std::filesystem::path& primary);

}  // namespace ombrelin
