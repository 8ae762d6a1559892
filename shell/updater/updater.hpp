#pragma once
// The program's own updater: asks the configured server whether a newer
// version exists, downloads the offered package (the program's executable
// itself), checks its minisign signature against the key built into the
// program and only then puts it in place of the running executable.
// Every call blocks; the desktop runs them on a worker thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "updater/update_answer.hpp"

namespace ombrelin::shell {

struct UpdaterOptions {
  // The address template; none: there are never updates.
  std::optional<std::string> endpoint;
  // The minisign public key updates must be signed with.
  std::string public_key;
  std::string current_version;
  std::string target;  // "linux"
  std::string arch;    // "x86_64", "aarch64", ...
  // The file an install replaces: the running program's executable.
  std::filesystem::path executable;
  // Certificates to trust in place of the system's bundle. Set by tests
  // only; the pages cannot reach it.
  std::filesystem::path ca_file;
  // A check never keeps the page waiting longer than this, however slowly
  // the server answers.
  std::chrono::milliseconds check_time_limit{std::chrono::minutes(1)};
  // A download ends when it stalls (slower than `download_stall_bytes` a
  // second for `download_stall_time`) and in any case after the time limit.
  std::chrono::milliseconds download_time_limit{std::chrono::minutes(30)};
  std::chrono::seconds download_stall_time{30};
  long download_stall_bytes = 1024;
};

// The options of this build: the embedded configuration, this machine and
// `executable`.
UpdaterOptions build_updater_options(std::filesystem::path executable);

struct DownloadStarted {
  std::optional<uint64_t> content_length;
};
struct DownloadProgress {
  std::size_t chunk_length;
};
struct DownloadFinished {};
using DownloadEvent = std::variant<DownloadStarted, DownloadProgress, DownloadFinished>;

// {"event": "Started"|"Progress"|"Finished", "data": {...}}, as pages get it.
nlohmann::ordered_json download_event_json(const DownloadEvent& event);
// {"version", "currentVersion", "date", "body"}, as pages get an offer.
nlohmann::ordered_json update_info_json(const UpdateOffer& offer, std::string_view current_version);

class Updater {
 public:
  explicit Updater(UpdaterOptions options);

  const UpdaterOptions& options() const { return options_; }

  // The newer version the server offers, or none. Without an endpoint it
  // answers none at once. Throws AppError::Msg.
  std::optional<UpdateOffer> check(std::stop_token stop = {}) const;

  // Downloads `offer`, reporting its start, progress and end; verifies it;
  // replaces the executable, keeping the old one beside it until the new one
  // has started. Nothing is written unless the signature holds, its trusted
  // comment names this program, the offered version (newer than the running
  // one) and this system, and the file is a program for this processor.
  // Throws AppError::Msg.
  void download_and_install(const UpdateOffer& offer, const std::function<void(const DownloadEvent&)>& on_event,
                            std::stop_token stop = {}) const;

 private:
  UpdaterOptions options_;
};

}  // namespace ombrelin::shell
