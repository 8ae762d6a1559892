/*
 * Turns a page's JSON arguments into plain dialog option structs, checking each key's type and
 * throwing an AppError that names the key. A missing key and an explicit null are treated alike
 * and fall back to defaults, and arguments that are not an object read as all absent.
 * filter_patterns and automation_dialog_answer serve the code that shows the dialogs.
 */
#include "dialog_options.hpp"

#include <cstdlib>

#include "core/error.hpp"

namespace ombrelin::shell {

namespace {

using nlohmann::json;

// Null and absent are one case, so {"title": null} reads as no title.
const json* optional_value(const json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  const auto found = args.find(key);
  if (found == args.end() || found->is_null()) return nullptr;
  return &*found;
}

std::string text(const json& args, const char* key, std::string fallback = {}) {
  const json* value = optional_value(args, key);
  if (!value) return fallback;
  if (!value->is_string()) throw AppError::msg(std::string("The dialog's ") + key + " must be a text.");
  return value->get<std::string>();
}

bool flag(const json& args, const char* key) {
  const json* value = optional_value(args, key);
  if (!value) return false;
  if (!value->is_boolean()) throw AppError::msg(std::string("The dialog's ") + key + " must be true or false.");
  return value->get<bool>();
}

// All or nothing: one malformed entry or extension refuses the whole list. Example: [{"name":
// "Data", "extensions": ["db", "*"]}] gives one filter with two extensions.
std::vector<FileFilter> filters(const json& args) {
  const json* value = optional_value(args, "filters");
  if (!value) return {};
  const auto refuse = [] { return AppError::msg("The dialog's filters must each have a name and extensions."); };
  if (!value->is_array()) throw refuse();
  std::vector<FileFilter> result;
  for (const json& entry : *value) {
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
        !entry.contains("extensions") || !entry["extensions"].is_array())
      throw refuse();
    FileFilter filter{entry["name"].get<std::string>(), {}};
    for (const json& extension : entry["extensions"]) {
      if (!extension.is_string()) throw refuse();
      filter.extensions.push_back(extension.get<std::string>());
    }
    result.push_back(std::move(filter));
  }
  return result;
}

QuestionKind question_kind(const json& args) {
  // A missing kind means info; matching is exact, so "Warning" is refused.
  const std::string kind = text(args, "kind", "info");
  if (kind == "info") return QuestionKind::Info;
  if (kind == "warning") return QuestionKind::Warning;
  if (kind == "error") return QuestionKind::Error;
  throw AppError::msg("The dialog's kind must be info, warning or error.");
}

}  // namespace

OpenDialogOptions read_open_options(const json& args) {
  // Braced initialisers evaluate left to right, so the first bad key in field order is the one
  // reported.
  return {text(args, "title"), flag(args, "multiple"), flag(args, "directory"), text(args, "defaultPath"),
          filters(args)};
}

SaveDialogOptions read_save_options(const json& args) {
  return {text(args, "title"), text(args, "defaultPath"), filters(args)};
}

QuestionOptions read_question_options(const json& args) {
  QuestionOptions options;
  options.message = text(args, "message");
  // An empty or missing message is refused; missing labels keep the struct defaults.
  if (options.message.empty()) throw AppError::msg("The question has no message.");
  options.title = text(args, "title");
  options.kind = question_kind(args);
  options.ok_label = text(args, "okLabel", options.ok_label);
  options.cancel_label = text(args, "cancelLabel", options.cancel_label);
  return options;
}

std::vector<std::string> filter_patterns(const FileFilter& filter) {
  std::vector<std::string> patterns;
  for (const std::string& extension : filter.extensions) {
    // Empty extensions are dropped, so a filter holding only "" yields no patterns.
    if (extension.empty()) continue;
    patterns.push_back(extension == "*" ? "*" : "*." + extension);
  }
  return patterns;
}

std::optional<std::string> automation_dialog_answer() {
  const char* path = std::getenv("OMBRELIN_AUTOMATION_DIALOG_PATH");
  if (!path) return std::nullopt;
  // Copied because the pointer getenv returns may change with the environment.
  return std::string(path);
}

}  // namespace ombrelin::shell
