/*
 * Builds the update server's address and turns its answer into an UpdateOffer. update_address
 * fills placeholders in the configured endpoint. read_update_answer treats 204 as no update and
 * any other status but 200 as an error. It then parses the JSON body, requires version, url and
 * signature as non-empty text, and takes notes and date when present. The offer is returned only
 * when its version is newer than the current one.
 */
#include "updater/update_answer.hpp"

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "updater/version.hpp"

namespace ombrelin::shell {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // Searching resumes after the inserted text, so a replacement that itself contains the
  // placeholder is not expanded again; replacing "{{arch}}" with "{{arch}}" stops after one pass.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

AppError unusable(std::string_view why) {
  return AppError::msg("The update server's answer cannot be used: " + std::string(why) + ".");
}

std::string required_text(const nlohmann::json& answer, const char* key) {
  const auto found = answer.find(key);
  // An absent, non-string or empty value all get the same "is missing" message.
  if (found == answer.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) {
    throw unusable(std::string("`") + key + "` is missing");
  }
  return found->get<std::string>();
}

std::optional<std::string> optional_text(const nlohmann::json& answer, const char* key) {
  const auto found = answer.find(key);
  // null is treated as absent; any other value that is not a string is an error.
  if (found == answer.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw unusable(std::string("`") + key + "` is not text");
  return found->get<std::string>();
}

}  // namespace

std::string update_address(std::string_view endpoint, std::string_view target, std::string_view arch,
                           std::string_view current_version) {
  std::string address(endpoint);
  replace_all(address, "{{target}}", target);
  replace_all(address, "{{arch}}", arch);
  replace_all(address, "{{current_version}}", current_version);
  return address;
}

std::optional<UpdateOffer> read_update_answer(long status, std::string_view body, std::string_view current_version) {
  if (status == 204) return std::nullopt;
  if (status != 200) throw AppError::msg("The update server answered " + std::to_string(status) + ".");

  // With exceptions turned off, bad JSON gives a discarded value, which is checked next.
  const auto answer = nlohmann::json::parse(body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) throw unusable("it is not a JSON object");
  UpdateOffer offer{required_text(answer, "version"), required_text(answer, "url"),
                    required_text(answer, "signature"), optional_text(answer, "notes"),
                    optional_text(answer, "date")};
  const auto offered = parse_release_version(offer.version);
  if (!offered) throw unusable("`version` is not a version number");
  if (!offer.url.starts_with("https://")) throw unusable("the package address does not use HTTPS");

  const auto current = parse_release_version(current_version);
  // A current version that cannot be parsed does not block the offer. An offer equal to or older
  // than the current version gives nullopt, just as a 204 does.
  if (current && compare_versions(*offered, *current) <= 0) return std::nullopt;
  return offer;
}

}  // namespace ombrelin::shell
