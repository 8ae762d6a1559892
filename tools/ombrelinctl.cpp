// The headless driver: the program's start-up without windows or tray, then
// one JSON request per line on standard input, one answer line each:
//   {"cmd":"<name>","args":{...}}  ->  {"ok":<result>} or {"err":"<text>"}
// Events emitted meanwhile are printed as {"event":"<name>","payload":...}.
// Calls go through the same dispatcher, session and role checks as the pages.

#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "app/application.hpp"
#include "app/data_dir.hpp"
#include "app/data_folder_lock.hpp"
#include "core/outside_json.hpp"
#include "config/app_config.hpp"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

class Output {
 public:
  void line(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

class DriverShell : public ombrelin::ShellHandle {
 public:
  explicit DriverShell(Output& out) : out_(out) {}
  void emit(std::string_view event, const ordered_json& payload) override {
    out_.line("{\"event\":" + json(std::string(event)).dump() + ",\"payload\":" + ombrelin::dump_result(payload) +
              "}");
  }
  // The driver has no windows: window-addressed events and window requests
  // have nowhere to go.
  void emit_to(std::string_view, std::string_view, const ordered_json&) override {}
  void show_main_window() override {}
  void close_window(std::string_view) override {}
  bool enable_autostart() override { return true; }

 private:
  Output& out_;
};

std::string answer_line(const ombrelin::Answer& answer) {
  return std::string(answer.ok ? "{\"ok\":" : "{\"err\":") + answer.json + "}";
}

std::string error_line(const ombrelin::AppError& error) { return "{\"err\":" + ombrelin::error_to_ui_text(error) + "}"; }

// One line of standard input. Past kMaxRequestBytes the rest of the line is
// skipped, not kept, and the line is marked as too long.
struct InputLine {
  std::string text;
  bool too_long = false;
};

bool read_line(std::streambuf& in, InputLine& line) {
  line.text.clear();
  line.too_long = false;
  bool any = false;
  for (int c = in.sbumpc(); c != std::char_traits<char>::eof(); c = in.sbumpc()) {
    any = true;
    if (c == '\n') return true;
    if (line.text.size() < ombrelin::kMaxRequestBytes) {
      line.text.push_back(static_cast<char>(c));
    } else {
      line.too_long = true;
    }
  }
  return any;
}

int usage() {
  std::fprintf(stderr, "usage: ombrelinctl [--data-dir DIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data_dir_arg;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--data-dir" && i + 1 < argc) {
      data_dir_arg = argv[++i];
    } else {
      return usage();
    }
  }

  Output out;
  DriverShell shell(out);
  ombrelin::Application app(shell, {.show_windows = false});
  try {
    std::filesystem::path data_dir;
    if (data_dir_arg.empty()) {
      data_dir = ombrelin::choose_data_dir(ombrelin::primary_data_dir());
    } else {
      data_dir = data_dir_arg;
      ombrelin::make_private_dir(data_dir);
    }
    // Refused before anything in the folder is touched when another
    // program (this one or the desktop program) has it open.
    app.open(ombrelin::DataFolderLock::take(data_dir, ombrelin::kDriverHolder));
    app.start_gateway();
  } catch (...) {
    auto error = ombrelin::current_exception_as_app_error();
    std::fprintf(stderr, "error while running %s: %s\n", ombrelin::kAppName, error.display().c_str());
    return 1;
  }

  InputLine line;
  while (read_line(*std::cin.rdbuf(), line)) {
    if (line.too_long) {
      out.line(error_line(ombrelin::request_too_large()));
      continue;
    }
    if (line.text.find_first_not_of(" \t\r") == std::string::npos) continue;
    ombrelin::CheckedRequest request;
    try {
      request = ombrelin::read_request_text(line.text);
    } catch (...) {
      out.line(error_line(ombrelin::current_exception_as_app_error()));
      continue;
    }
    json& message = request.message;
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
      out.line(error_line(ombrelin::AppError::json("a request needs a \"cmd\" text")));
      continue;
    }
    const json args = message.contains("args") ? std::move(message["args"]) : json::object();
    // One call at a time: the next line is read after this answer, so answers
    // come in the order of the requests.
    std::promise<ombrelin::Answer> answered;
    auto answer = answered.get_future();
    ombrelin::dispatch(
        app, message["cmd"].get<std::string>(), args,
        [&answered](ombrelin::Answer a) { answered.set_value(std::move(a)); }, request.arg_fault);
    out.line(answer_line(answer.get()));
  }
  app.shutdown();
  return 0;
}
