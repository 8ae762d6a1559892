#pragma once
// One HTTPS GET through libcurl: HTTPS only (redirects included), the
// server's certificate and host name checked, the body kept in memory up to
// a limit.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace ombrelin::shell {

struct HttpsGet {
  std::string url;
  // Certificates to trust in place of the system's bundle; empty: the
  // system's.
  std::filesystem::path ca_file;
  std::size_t max_body = 0;
  // The start of a 200 answer's body (its length when the server says it),
  // and then each piece as it arrives.
  std::function<void(std::optional<uint64_t> length)> on_start;
  std::function<void(std::size_t bytes)> on_chunk;
  // Asked now and then during the transfer; a stop ends it.
  std::stop_token stop;
  // The whole request, connecting included, ends after this long.
  std::chrono::milliseconds time_limit{std::chrono::minutes(1)};
  // A transfer slower than `stall_bytes_per_second` for `stall_time` has
  // stalled and ends.
  std::chrono::seconds stall_time{30};
  long stall_bytes_per_second = 1;
};

struct HttpsAnswer {
  long status = 0;
  std::string body;  // kept for 200 answers only
};

// Throws AppError::Msg "<failure>: <why>." when the transfer fails; a status
// other than 200 is not a failure here.
HttpsAnswer https_get(const HttpsGet& request, std::string_view failure);

}  // namespace ombrelin::shell
