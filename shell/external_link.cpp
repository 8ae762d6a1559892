#include "external_link.hpp"

#include <algorithm>
#include <cctype>
#include <gio/gio.h>
#include <memory>

#include "core/error.hpp"

namespace ombrelin::shell {
namespace {

struct UriFree {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

bool has_control_or_space(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
}

// Plain addresses only, several separated by commas: a ";" or anything
// else a mail program may read as the start of a field stays out.
bool is_plain_recipient_list(std::string_view recipients) {
  return !recipients.empty() && std::all_of(recipients.begin(), recipients.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) != 0 || c == '.' || c == '_' || c == '+' || c == '-' || c == '@' || c == ',';
  });
}

// A mail link may fill in the message's subject, text and copies, nothing
// more: other fields (attach=, for one) make some mail programs pick up a
// file from this PC. Field names are matched as mail programs read them:
// decoded, regardless of case, and split at "&" as well as at the ";" some
// of them also take.
bool has_only_message_fields(const char* query) {
  if (query == nullptr) return true;
  std::string_view rest(query);
  while (!rest.empty()) {
    const auto end = rest.find_first_of("&;");
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (field.empty()) continue;
    const std::string encoded_name(field.substr(0, field.find('=')));
    std::unique_ptr<char, decltype(&g_free)> decoded(g_uri_unescape_string(encoded_name.c_str(), nullptr), g_free);
    if (!decoded) return false;
    std::string name(decoded.get());
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name != "subject" && name != "body" && name != "cc" && name != "bcc") return false;
  }
  return true;
}

}  // namespace

bool is_external_link(std::string_view url) {
  // Strict parsing refuses what a lenient reader might repair into
  // something else; spaces and control characters never pass.
  if (url.empty() || has_control_or_space(url)) return false;
  const std::string text(url);
  std::unique_ptr<GUri, UriFree> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) return false;
  const std::string scheme = g_uri_get_scheme(uri.get());
  if (scheme == "http" || scheme == "https") {
    const char* host = g_uri_get_host(uri.get());
    return host != nullptr && *host != '\0';
  }
  if (scheme == "mailto") {
    // Decoded, so that an escaped ";" counts as one.
    const char* recipient = g_uri_get_path(uri.get());
    if (recipient == nullptr || !is_plain_recipient_list(recipient)) return false;
    // The fields as the mail program will split them: before decoding.
    std::unique_ptr<GUri, UriFree> raw(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED_QUERY, nullptr));
    return raw && has_only_message_fields(g_uri_get_query(raw.get()));
  }
  return false;
}

std::string external_link_from(const nlohmann::json& args) {
  const auto url = args.is_object() ? args.find("url") : args.end();
  if (url == args.end() || !url->is_string()) throw AppError::msg("The link must be a text.");
  std::string text = url->get<std::string>();
  if (!is_external_link(text)) throw AppError::msg("Only web and e-mail links can be opened.");
  return text;
}

void open_external_link(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    const std::string cause = error ? error->message : "no program opens this link";
    g_clear_error(&error);
    throw AppError::shell(cause);
  }
}

}  // namespace ombrelin::shell
