/*
 * Builds AppError values and their texts: each kind's display text is fixed once at construction,
 * debug gives a variant-style report, and has_source marks the library kinds.
 * current_exception_as_app_error maps a rethrown exception onto a kind, and error_to_ui_text wraps
 * the display text as the JSON string the channel sends.
 */
#include "core/error.hpp"

#include <SQLiteCpp/Exception.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

namespace ombrelin {
namespace {

// The guard kinds ignore the cause, which their factories leave empty, and Msg shows its text
// unprefixed. Library kinds prefix it, so Db with "no such table" gives "Database error: no such
// table".
std::string display_for(AppError::Kind kind, const std::string& cause) {
  switch (kind) {
    case AppError::Kind::Msg: return cause;
    case AppError::Kind::Unauthenticated: return "Please sign in again.";
    case AppError::Kind::Forbidden: return "You do not have permission to do this.";
    case AppError::Kind::Db: return "Database error: " + cause;
    case AppError::Kind::Io: return "File error: " + cause;
    case AppError::Kind::Json: return "Data error: " + cause;
    case AppError::Kind::Zip: return "Archive error: " + cause;
    case AppError::Kind::Shell: return "Application error: " + cause;
  }
  return cause;
}

const char* kind_name(AppError::Kind kind) {
  switch (kind) {
    case AppError::Kind::Msg: return "Msg";
    case AppError::Kind::Unauthenticated: return "Unauthenticated";
    case AppError::Kind::Forbidden: return "Forbidden";
    case AppError::Kind::Db: return "Db";
    case AppError::Kind::Io: return "Io";
    case AppError::Kind::Json: return "Json";
    case AppError::Kind::Zip: return "Zip";
    case AppError::Kind::Shell: return "Shell";
  }
  return "?";
}

}  // namespace

// The display_ initializer reads kind_ and cause_, which are declared before it and so are already
// set.
AppError::AppError(Kind kind, std::string cause)
    : kind_(kind), cause_(std::move(cause)), display_(display_for(kind_, cause_)) {}

bool AppError::has_source() const noexcept {
  return kind_ != Kind::Msg && kind_ != Kind::Unauthenticated && kind_ != Kind::Forbidden;
}

std::string AppError::debug() const {
  switch (kind_) {
    case Kind::Unauthenticated:
    case Kind::Forbidden: return kind_name(kind_);
    // Only Msg is JSON-quoted, so quotes and line breaks in free text come out escaped. Library
    // kinds print their cause raw.
    case Kind::Msg: return "Msg(" + nlohmann::json(cause_).dump() + ")";
    default: return std::string(kind_name(kind_)) + "(" + cause_ + ")";
  }
}

AppError current_exception_as_app_error() {
  // The order of the catches matters: filesystem_error derives from system_error, and all of these
  // derive from std::exception, so the narrower handlers must come first. An exception not derived
  // from std::exception propagates out of here.
  try {
    throw;
  } catch (const AppError& e) {
    return e;
  } catch (const SQLite::Exception& e) {
    return AppError::db(e.what());
  } catch (const std::filesystem::filesystem_error& e) {
    return AppError::io(e.code().message() + (e.path1().empty() ? "" : ": " + e.path1().string()));
  } catch (const nlohmann::json::exception& e) {
    return AppError::json(e.what());
  } catch (const std::system_error& e) {
    return AppError::io(e.code().message());
  } catch (const std::exception& e) {
    // Anything else is a fault of ours; keep the program alive and say so.
    return AppError::shell(e.what());
  }
}

std::string error_to_ui_text(const AppError& error) {
  // The replace handler puts U+FFFD for invalid UTF-8 in a library's text instead of throwing
  // during the dump.
  return nlohmann::json(error.display()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ombrelin
