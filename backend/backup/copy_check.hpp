#pragma once
// Whether a database copy can be counted on: every page, b-tree and record
// readable, and every index holding exactly its table's rows, as a restore
// requires of it.

#include <filesystem>
#include <optional>
#include <string>

namespace ombrelin::backup {

// None when the copy is sound, else what is wrong with it (SQLite's own
// words where it gives them). Reads the file on a read-only connection of
// its own; a file that cannot be read counts as damaged.
std::optional<std::string> fault_in_copy(const std::filesystem::path& copy);

}  // namespace ombrelin::backup
