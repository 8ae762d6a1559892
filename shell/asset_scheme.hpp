#pragma once
// The app:// scheme: our pages and their files, served from the program's
// memory with the content-security policy on every response.

#include <webkit2/webkit2.h>

namespace ombrelin::shell {

void register_asset_scheme(WebKitWebContext* context);

}  // namespace ombrelin::shell
