#pragma once
// The update server's side of a check. The program asks
//   GET <endpoint with {{target}}, {{arch}} and {{current_version}} filled in>
// and the server answers 204 when there is nothing newer, or 200 with
//   {"version": "1.2.0", "url": "https://...", "signature": "...",
//    "notes": "...", "date": "2024-05-01T10:00:00Z"}
// where `url` is the package (the program's executable itself), `signature`
// its minisign signature file (its text, or that text in base64), and
// `notes` and `date` may be missing or null.

#include <optional>
#include <string>
#include <string_view>

namespace ombrelin::shell {

struct UpdateOffer {
  std::string version;
  std::string url;
  std::string signature;
  std::optional<std::string> notes;
  std::optional<std::string> date;
};

// The address to ask. The values are put in as they are: they are fixed
// words of this build, not outside input.
std::string update_address(std::string_view endpoint, std::string_view target, std::string_view arch,
                           std::string_view current_version);

// The offer in the server's answer, or none when it has nothing newer than
// `current_version`. Throws AppError::Msg for any other status and for an
// answer it cannot use.
std::optional<UpdateOffer> read_update_answer(long status, std::string_view body, std::string_view current_version);

}  // namespace ombrelin::shell
