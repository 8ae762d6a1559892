#pragma once
// The one error type of every command and of the helpers they call. A command
// returns its result or throws an AppError; the channel turns it into one
// plain text for the page.

#include <exception>
#include <string>
#include <string_view>

namespace ombrelin {

class AppError : public std::exception {
 public:
  enum class Kind { Msg, Unauthenticated, Forbidden, Db, Io, Json, Zip, Shell };

  static AppError msg(std::string_view text) { return {Kind::Msg, std::string(text)}; }
  static AppError unauthenticated() { return {Kind::Unauthenticated, {}}; }
  static AppError forbidden() { return {Kind::Forbidden, {}}; }
  static AppError db(std::string cause) { return {Kind::Db, std::move(cause)}; }
  static AppError io(std::string cause) { return {Kind::Io, std::move(cause)}; }
  static AppError json(std::string cause) { return {Kind::Json, std::move(cause)}; }
  static AppError zip(std::string cause) { return {Kind::Zip, std::move(cause)}; }
  static AppError shell(std::string cause) { return {Kind::Shell, std::move(cause)}; }

  Kind kind() const noexcept { return kind_; }
  // The wrapped library's own text (or the Msg text); empty for the two guards.
  const std::string& cause() const noexcept { return cause_; }
  // The text the interface shows.
  const std::string& display() const noexcept { return display_; }
  // Variant name and payload, for reports outside the interface.
  std::string debug() const;
  // Whether the error wraps a library failure (it has a source).
  bool has_source() const noexcept;

  const char* what() const noexcept override { return display_.c_str(); }

 private:
  AppError(Kind kind, std::string cause);
  Kind kind_;
  std::string cause_;
  std::string display_;
};

// Converts whatever a command body threw into an AppError: library errors
// (SQLite, file system, JSON) become their variant with the library's own
// text. Call only from inside a catch block.
AppError current_exception_as_app_error();

// The channel's failure value: the display text as a JSON string.
std::string error_to_ui_text(const AppError& error);

}  // namespace ombrelin
