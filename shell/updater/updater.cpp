/*
 * Checks for and installs new versions of the program. build_updater_options fills the options
 * from the embedded configuration and this build's processor. check asks the server for an offer.
 * download_and_install fetches the package, reports progress through a pacer, verifies it and only
 * then replaces the executable. Both calls go through https_get with a byte cap. Verification runs
 * in order: signature, then the trusted comment's claims, then the file's processor, and the file
 * is written last. download_event_json and update_info_json turn events and offers into the JSON
 * the pages get.
 */
#include "updater/updater.hpp"

#include <chrono>

#include "core/error.hpp"
#include "config/app_config.hpp"
#include "updater/https_get.hpp"
#include "updater/minisign.hpp"
#include "updater/release_claims.hpp"
#include "updater/self_install.hpp"

namespace ombrelin::shell {
namespace {

// Cap on a check answer's body: 1 << 20 is 1,048,576 bytes.
constexpr std::size_t kMaxAnswerBytes = 1 << 20;
// Far above the program's size; only there so a wrong address cannot fill
// the memory.
constexpr std::size_t kMaxPackageBytes = std::size_t{1} << 30;
// Progress reaches the page at most this often; the pieces in between are
// added up.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

// The processor name that fills the address's {{arch}} and is later matched against the claims and
// the downloaded file. It is chosen at compile time from the compiler's predefined macros, and any
// other processor gives "unknown".
constexpr const char* host_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "unknown";
#endif
}

// Adds up pieces and hands them on at a steady pace.
class ProgressPacer {
 public:
  // Holds only a reference to the caller's callback, so the pacer must not outlive it; in
  // download_and_install both live for the same call.
  explicit ProgressPacer(const std::function<void(const DownloadEvent&)>& on_event) : on_event_(on_event) {}
  // last_ starts at the clock's epoch, so the first piece is handed on at once; later pieces
  // arriving less than 50 ms after the last report only add to pending_. Example: 16 KiB pieces
  // every 10 ms give one report at the start, then one of 80 KiB every 50 ms.
  void add(std::size_t bytes) {
    pending_ += bytes;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ >= kProgressInterval) {
      flush();
      last_ = now;
    }
  }
  // Sends nothing when no bytes are waiting, so the final flush never produces an empty progress
  // event.
  void flush() {
    if (pending_ == 0) return;
    on_event_(DownloadProgress{pending_});
    pending_ = 0;
  }

 private:
  const std::function<void(const DownloadEvent&)>& on_event_;
  std::size_t pending_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace

// The endpoint and key come from the embedded configuration; the version, the fixed target "linux"
// and the processor are this build's own.
UpdaterOptions build_updater_options(std::filesystem::path executable) {
  const UpdaterConfig& config = app_config().updater;
  UpdaterOptions options;
  options.endpoint = config.endpoint;
  options.public_key = config.public_key;
  options.current_version = kAppVersion;
  options.target = "linux";
  options.arch = host_arch();
  options.executable = std::move(executable);
  return options;
}

// Picks the JSON shape from the variant's alternative at compile time. A start without a known
// length gives contentLength null, and Finished carries no data member.
nlohmann::ordered_json download_event_json(const DownloadEvent& event) {
  return std::visit(
      [](const auto& e) -> nlohmann::ordered_json {
        using Event = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<Event, DownloadStarted>) {
          return {{"event", "Started"},
                  {"data", {{"contentLength", e.content_length ? nlohmann::ordered_json(*e.content_length)
                                                               : nlohmann::ordered_json(nullptr)}}}};
        } else if constexpr (std::is_same_v<Event, DownloadProgress>) {
          return {{"event", "Progress"}, {"data", {{"chunkLength", e.chunk_length}}}};
        } else {
          return {{"event", "Finished"}};
        }
      },
      event);
}

// A missing date or missing notes become JSON null, and the notes go out under the key "body".
nlohmann::ordered_json update_info_json(const UpdateOffer& offer, std::string_view current_version) {
  const auto text_or_null = [](const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
  };
  return {{"version", offer.version},
          {"currentVersion", current_version},
          {"date", text_or_null(offer.date)},
          {"body", text_or_null(offer.notes)}};
}

Updater::Updater(UpdaterOptions options) : options_(std::move(options)) {}

// Without an endpoint no request is made. No start or piece callbacks are given, so a check
// reports no progress.
std::optional<UpdateOffer> Updater::check(std::stop_token stop) const {
  if (!options_.endpoint) return std::nullopt;
  HttpsGet request{update_address(*options_.endpoint, options_.target, options_.arch, options_.current_version),
                   options_.ca_file, kMaxAnswerBytes, {}, {}, std::move(stop)};
  // The stall time is the time limit truncated to whole seconds plus one, e.g. 61 s for the
  // default minute, so the time limit is always reached first.
  request.time_limit = options_.check_time_limit;
  // The time limit alone decides: an answer is small.
  request.stall_time = std::chrono::duration_cast<std::chrono::seconds>(options_.check_time_limit) +
                       std::chrono::seconds(1);
  // Failing to get any answer throws with this message; whatever status comes back is judged by
  // read_update_answer.
  const HttpsAnswer answer = https_get(request, "The update server could not be reached");
  return read_update_answer(answer.status, answer.body, options_.current_version);
}

void Updater::download_and_install(const UpdateOffer& offer,
                                   const std::function<void(const DownloadEvent&)>& on_event,
                                   std::stop_token stop) const {
  // A key that cannot be read fails before anything is fetched.
  const MinisignKey key = read_minisign_key(options_.public_key);
  // The pacer refers to on_event, and the request's callbacks capture both the pacer and on_event
  // by reference; all of them live until this call returns.
  ProgressPacer pacer(on_event);
  HttpsGet request{offer.url,
                   options_.ca_file,
                   kMaxPackageBytes,
                   [&](std::optional<uint64_t> length) { on_event(DownloadStarted{length}); },
                   [&](std::size_t bytes) { pacer.add(bytes); },
                   std::move(stop)};
  request.time_limit = options_.download_time_limit;
  request.stall_time = options_.download_stall_time;
  request.stall_bytes_per_second = options_.download_stall_bytes;
  // The whole package is held in memory in answer.body, limited to kMaxPackageBytes.
  const HttpsAnswer answer = https_get(request, "The update could not be downloaded");
  // Any status but 200 throws here, before Finished is sent, so a refused download never reports
  // its end.
  if (answer.status != 200) {
    throw AppError::msg("The update could not be downloaded: the server answered " + std::to_string(answer.status) +
                        ".");
  }
  // Hands on the bytes the pacer still holds, so the progress total is complete before Finished.
  pacer.flush();
  on_event(DownloadFinished{});
  // Finished is reported before verification, so a bad signature or claim throws after the page
  // has seen the download end. verify_minisign returns the trusted comment whose claims must then
  // fit the offered version, the running version, the target and the processor.
  const std::string trusted_comment = verify_minisign(key, offer.signature, answer.body);
  require_claims_fit(read_release_claims(trusted_comment), offer.version,
                     {options_.current_version, options_.target, options_.arch});
  // The file must also be a program for this processor. replace_file_atomically is the only write
  // in this method, so any earlier throw leaves the executable untouched.
  require_program_for(answer.body, options_.arch);
  replace_file_atomically(options_.executable, answer.body);
}

}  // namespace ombrelin::shell
