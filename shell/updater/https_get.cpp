/*
 * Performs one HTTPS GET with libcurl and returns the status, plus the body held in memory when
 * the status is 200. https_get sets up a single easy handle; libcurl then calls on_write for each
 * body piece and on_progress from time to time, and both reach the shared Transfer record through
 * their user pointer. on_write reads the status at the first piece, refuses any body that is not a
 * 200 or is too large by returning an error, and fires on_start once before the first append.
 * After the transfer, https_get tells deliberate aborts apart from real failures and turns the
 * failures into an AppError with a readable reason.
 */
#include "updater/https_get.hpp"

#include <curl/curl.h>
#include <memory>
#include <mutex>

#include "core/error.hpp"
#include "config/app_config.hpp"

namespace ombrelin::shell {
namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kMaxRedirects = 5;

struct CurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// call_once runs the global init once per process, even when several downloads begin on different
// threads at the same time.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Lives on https_get's stack and is reached by both callbacks through the user pointer. started
// records whether on_start has fired. too_large tells https_get that a write error came from the
// size limit.
struct Transfer {
  const HttpsGet& request;
  CURL* curl;
  HttpsAnswer answer;
  bool started = false;
  bool too_large = false;
};

// libcurl gives -1 when the server sent no Content-Length, and that becomes nullopt; a header of
// 1048576 arrives as 1048576.
void start_body(Transfer& transfer) {
  transfer.started = true;
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (transfer.request.on_start) {
    transfer.request.on_start(length >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(length)) : std::nullopt);
  }
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // status starts at 0, so the response code is fetched once, at the first piece, after any
  // redirects have been followed.
  if (transfer.answer.status == 0) curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &transfer.answer.status);
  // Only a 200 answer's body matters; anything else ends the transfer.
  if (transfer.answer.status != 200) return CURL_WRITEFUNC_ERROR;
  // The limit is checked before appending, so the body never exceeds max_body. With 900 bytes
  // held, 200 new bytes and a limit of 1000, too_large is set; with max_body 0, any non-empty body
  // is refused.
  if (transfer.answer.body.size() + bytes > transfer.request.max_body) {
    transfer.too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (!transfer.started) start_body(transfer);
  transfer.answer.body.append(data, bytes);
  if (transfer.request.on_chunk) transfer.request.on_chunk(bytes);
  return bytes;
}

// A non-zero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which reason() reports as
// the program closing.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->request.stop.stop_requested() ? 1 : 0;
}

// Known codes get plain words. Otherwise the error buffer's detail is used, or libcurl's generic
// text when the buffer stayed empty.
std::string reason(CURLcode code, const char* detail) {
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return "the server's certificate cannot be trusted";
    case CURLE_PARTIAL_FILE:
      return "the connection closed before everything arrived";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "only HTTPS addresses are allowed";
    case CURLE_ABORTED_BY_CALLBACK:
      return "the program is closing";
    case CURLE_OPERATION_TIMEDOUT:
      return "the server took too long";
    default:
      return *detail ? detail : curl_easy_strerror(code);
  }
}

}  // namespace

HttpsAnswer https_get(const HttpsGet& request, std::string_view failure) {
  const auto fail = [&](const std::string& why) {
    return AppError::msg(std::string(failure) + ": " + why + ".");
  };
  init_curl_once();
  // CurlFree cleans up the handle on every exit path, including the throws below.
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) throw fail("the download could not be prepared");
  Transfer transfer{request, curl.get(), {}};
  // Starts empty so reason() can tell whether libcurl wrote a detail.
  char detail[CURL_ERROR_SIZE] = "";
  const std::string agent = std::string("ombrelin-offline/") + kAppVersion;

  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  // Limiting both the first request and redirects to https makes an http address or redirect fail
  // with CURLE_UNSUPPORTED_PROTOCOL.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, request.ca_file.c_str());
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, request.stall_bytes_per_second);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_time.count()));
  // Keeps libcurl from using signals for its timeouts.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  // Progress callbacks are off by default; without this, on_progress never runs and the stop token
  // is never asked.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(handle);
  // Read again here because on_write never runs for an answer with no body, such as a 204.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.answer.status);
  // Checked first because the size abort also surfaces as CURLE_WRITE_ERROR with status 200, and
  // would otherwise get the generic reason.
  if (transfer.too_large) throw fail("it is larger than expected");
  // A status other than 200 was ended on purpose at its first byte.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.answer.status != 200)) {
    throw fail(reason(code, detail));
  }
  // A 200 with an empty body never called on_write, so on_start still fires here, with length 0 or
  // nullopt.
  if (transfer.answer.status != 200) {
    transfer.answer.body.clear();
  } else if (!transfer.started) {
    start_body(transfer);
  }
  return std::move(transfer.answer);
}

}  // namespace ombrelin::shell
