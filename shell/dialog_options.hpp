#pragma once
// What a page asks of a native dialog, read from its request's arguments.
// Kept free of GTK so the reading can be tested on its own.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace ombrelin::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" matches every file
};

struct OpenDialogOptions {
  std::string title;
  bool multiple = false;
  bool directory = false;
  std::string default_path;
  std::vector<FileFilter> filters;
};

struct SaveDialogOptions {
  std::string title;
  std::string default_path;
  std::vector<FileFilter> filters;
};

enum class QuestionKind { Info, Warning, Error };

struct QuestionOptions {
  std::string message;
  std::string title;
  QuestionKind kind = QuestionKind::Info;
  std::string ok_label = "Yes";
  std::string cancel_label = "No";
};

// Read from a page's arguments; a value of the wrong type is refused with
// an AppError naming the key.
OpenDialogOptions read_open_options(const nlohmann::json& args);
SaveDialogOptions read_save_options(const nlohmann::json& args);
QuestionOptions read_question_options(const nlohmann::json& args);

// The shell patterns a filter matches: "db" becomes "*.db"; "*" every file.
std::vector<std::string> filter_patterns(const FileFilter& filter);

// Automation only: the path every file dialog answers without showing, taken
// from OMBRELIN_AUTOMATION_DIALOG_PATH (set but empty: every dialog is
// cancelled). Nothing when the variable is not set.
std::optional<std::string> automation_dialog_answer();

}  // namespace ombrelin::shell
