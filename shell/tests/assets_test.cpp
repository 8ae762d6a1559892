#include <gtest/gtest.h>

#include <regex>

#include "assets.hpp"

using ombrelin::shell::Asset;
using ombrelin::shell::embedded_assets;
using ombrelin::shell::find_asset;
using ombrelin::shell::is_app_uri;

TEST(EmbeddedPages, BothPagesAreServedAndTheRootIsTheMainPage) {
  auto index = find_asset("/index.html");
  auto splash = find_asset("/splash.html");
  ASSERT_TRUE(index && splash);
  EXPECT_EQ(index->media_type, "text/html; charset=utf-8");
  EXPECT_NE(index->bytes.find("id=\"root\""), std::string_view::npos);
  EXPECT_NE(splash->bytes.find("id=\"splash\""), std::string_view::npos);
  // The bare root and an empty path both resolve to the main page's entry, whose path reads
  // /index.html.
  EXPECT_EQ(find_asset("/")->path, "/index.html");
  EXPECT_EQ(find_asset("")->path, "/index.html");
}

TEST(EmbeddedPages, NothingOutsideTheTableIsFound) {
  // Paths that climb with .., lack the leading slash, name a folder or end in a slash must all
  // miss, so only exact table paths match.
  for (const char* path : {"/../index.html", "/assets/../../etc/passwd", "index.html", "/missing.js", "/assets/",
                           "/index.html/"}) {
    EXPECT_FALSE(find_asset(path).has_value()) << path;
  }
}

TEST(EmbeddedPages, EveryFileHasItsMediaTypeAndScriptsAreJavaScript) {
  for (const Asset& asset : embedded_assets()) {
    EXPECT_NE(asset.media_type, "application/octet-stream") << asset.path;
    if (asset.path.ends_with(".js")) {
      EXPECT_TRUE(asset.media_type.starts_with("text/javascript")) << asset.path;
    }
    // Linked with a terminating zero after the bytes, which are not counted.
    EXPECT_EQ(asset.bytes.data()[asset.bytes.size()], '\0') << asset.path;
  }
}

TEST(EmbeddedPages, PagesReferenceNothingOutsideTheProgram) {
  // Catches a src or href value, quoted or not, that begins with //, with or without http: or
  // https: before it.
  const std::regex external(R"re((src|href)=["']?(https?:)?//)re");
  for (const Asset& asset : embedded_assets()) {
    if (!asset.path.ends_with(".html")) continue;
    const std::string text(asset.bytes);
    EXPECT_FALSE(std::regex_search(text, external)) << asset.path;
    // Every file a page names is in the table.
    const std::regex local(R"re((src|href)="(/[^"]+)")re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), local); it != std::sregex_iterator(); ++it) {
      EXPECT_TRUE(find_asset((*it)[2].str()).has_value()) << asset.path << " names " << (*it)[2].str();
    }
  }
}

TEST(AppOrigin, OnlyOurOwnOriginCounts) {
  struct Case {
    const char* uri;
    bool ours;
  };
  // A path, fragment or query after localhost is accepted, but a longer host, a port, another
  // host, another scheme or an upper-case scheme is not.
  const Case cases[] = {
      {"app://localhost/index.html", true},  {"app://localhost", true},
      {"app://localhost/#/members", true},   {"app://localhost?x=1", true},
      {"app://localhost.evil/index.html", false}, {"app://localhost:8080/", false},
      {"app://other/index.html", false},     {"http://localhost/index.html", false},
      {"about:blank", false},                {"APP://localhost/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_app_uri(c.uri), c.ours) << c.uri;
}
