#pragma once
// The whole database of a data folder, copied aside and later put back in
// place: the desktop program keeps the data of before an update's trial so
// that the previous program can be put back with data it can open. The
// caller holds the data folder's lock (or the process holding it is this
// one), so no connection of another program is open on the file.

#include <filesystem>
#include <optional>
#include <string>

namespace ombrelin {

// A consistent copy of the database at `copy`, whatever the last program
// left in its log, written under a temporary name and renamed into place.
// With no database in the folder there is nothing to keep: `copy` is
// removed. Throws AppError.
void copy_database_aside(const std::filesystem::path& data_folder, const std::filesystem::path& copy);

// Puts `copy` (when there is one) in place of the folder's database. Throws
// AppError when it cannot be moved; the database is then as it was.
void put_database_copy_back(const std::filesystem::path& data_folder, const std::filesystem::path& copy);

// The schema version of a database file, what its log holds included; none
// when there is no such file or it cannot be read as a database.
std::optional<int> stored_schema_version(const std::filesystem::path& database);

// The schema version this program brings its data to.
int program_schema_version();

// The database file of a data folder.
std::filesystem::path database_file(const std::filesystem::path& data_folder);

// Left beside the database by a roll-back of an update that put the copy
// back: the UTC time ("YYYY-MM-DDTHH:MM:SSZ") of the data put back.
std::filesystem::path update_did_not_start_notice(const std::filesystem::path& data_folder);
// Reads and removes the notice, so the gym is told in one run; none when
// there is none or it holds no time.
std::optional<std::string> take_update_did_not_start_notice(const std::filesystem::path& data_folder);

}  // namespace ombrelin
