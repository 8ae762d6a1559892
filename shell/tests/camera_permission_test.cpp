#include <gtest/gtest.h>

#include "camera_permission.hpp"

using namespace ombrelin::shell;

TEST(CameraPermission, OnlyOurPagesGetTheCameraAndNeverAMicrophone) {
  struct Case {
    const char* what;
    bool video;
    bool audio;
    const char* uri;
    bool allowed;
  };
  // Asking for sound at all, or for nothing, is refused even from our pages. A look-alike host,
  // another scheme or an empty address is refused even for video alone.
  const Case cases[] = {
      {"our page asks for video", true, false, "app://localhost/index.html#/payments", true},
      {"our page asks for video and sound", true, true, "app://localhost/index.html", false},
      {"our page asks for sound alone", false, true, "app://localhost/index.html", false},
      {"our page asks for nothing", false, false, "app://localhost/index.html", false},
      {"another site", true, false, "https://example.com/", false},
      {"a look-alike host", true, false, "app://localhost.example.com/index.html", false},
      {"a file", true, false, "file:///tmp/page.html", false},
      {"no page yet", true, false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(allow_media_request(c.video, c.audio, c.uri), c.allowed);
  }
}
