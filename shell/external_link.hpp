#pragma once
// Links that leave the program: web pages and e-mail addresses, opened by the
// desktop's default handler, never inside our windows.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace ombrelin::shell {

// True for an absolute http or https address with a host, or a mailto
// address with a recipient whose only fields are subject, body, cc and bcc. Files, scripts, other programs' schemes and our
// own pages are not links to hand out.
bool is_external_link(std::string_view url);

// The argument `url` of an open request when it is such a link; anything
// else throws AppError, so nothing but a web page or an e-mail starts.
std::string external_link_from(const nlohmann::json& args);

// Hands the link to the desktop's default handler; throws AppError::shell
// when the desktop has none or it fails to start.
void open_external_link(const std::string& url);

}  // namespace ombrelin::shell
