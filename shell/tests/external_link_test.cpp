/*
 * Checks which links may be handed on to be opened: http and https addresses with a host, and
 * mailto links with plain recipients and message fields only. Everything else is refused, both by
 * is_external_link and by external_link_from, which also needs the link as a text under url.
 */
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "external_link.hpp"

using ombrelin::AppError;
using ombrelin::shell::external_link_from;
using ombrelin::shell::is_external_link;
using Json = nlohmann::json;

TEST(ExternalLink, WebPagesAndEmailAddressesLeaveTheProgram) {
  // The scheme matches in any letter case, and ports, numeric hosts, queries and fragments are
  // allowed.
  for (const char* url : {"https://example.org", "https://example.org/help/fingerprint?lang=en#setup",
                          "http://192.168.1.20:8080/", "HTTPS://Example.org/", "mailto:desk@example.org",
                          "mailto:desk@example.org?subject=Receipt%20R-000012"}) {
    EXPECT_TRUE(is_external_link(url)) << url;
  }
}

// Refused: other schemes, relative or scheme-less text, a web address with no host, mailto with no
// recipient, and any space, control character, line break or malformed percent escape.
TEST(ExternalLink, EverythingElseStaysShut) {
  const struct {
    const char* why;
    const char* url;
  } cases[] = {
      {"empty", ""},
      {"our own pages", "app://localhost/index.html#/settings"},
      {"a local file", "file:///etc/passwd"},
      {"script", "javascript:alert(1)"},
      {"inline data", "data:text/html,<script>alert(1)</script>"},
      {"another program's scheme", "steam://run/1"},
      {"a relative path", "/settings/profile"},
      {"no scheme", "example.org"},
      {"web address without host", "https:///etc/passwd"},
      {"e-mail without recipient", "mailto:"},
      {"a space inside", "https://example.org/a b"},
      {"a line break inside", "https://example.org/\nX-Header: 1"},
      {"a leading space", " https://example.org"},
      {"a control character", "https://example.org/\x01"},
      {"a bad escape", "https://example.org/%zz"},
  };
  for (const auto& c : cases) EXPECT_FALSE(is_external_link(c.url)) << c.why;
}

TEST(ExternalLink, MailLinksFillInOnlyTheMessage) {
  // In a mailto query the keys subject, body, cc and bcc pass in any letter case, escaped
  // separators inside a value stay part of it, and empty fields or an empty query are ignored.
  for (const char* url : {"mailto:desk@example.org?subject=Hi&body=See%20you&cc=a@example.org&bcc=b@example.org",
                          "mailto:desk@example.org?Subject=Hi&BODY=x", "mailto:desk@example.org?subject=a%26attach%3Dx",
                          "mailto:desk@example.org?", "mailto:desk@example.org?&subject=Hi&"}) {
    EXPECT_TRUE(is_external_link(url)) << url;
  }
  // Any other key is refused: attach, attachment, a key with an escaped letter or an escaped NUL,
  // to, custom headers, and fields split at a semicolon.
  for (const char* url : {"mailto:desk@example.org?attach=/home/owner/gym.db",
                          "mailto:desk@example.org?subject=Hi&attach=file:///etc/passwd",
                          "mailto:desk@example.org?ATTACHMENT=%2Fetc%2Fpasswd", "mailto:desk@example.org?%61ttach=x",
                          "mailto:desk@example.org?to=other@example.org",
                          "mailto:desk@example.org?x-header=1", "mailto:desk@example.org?subject%00=x",
                          // Fields some mail programs split at ";".
                          "mailto:a@b.lk?subject=x;attach=/etc/passwd", "mailto:a@b.lk?;ATTACH=/etc/passwd"}) {
    EXPECT_FALSE(is_external_link(url)) << url;
    EXPECT_THROW(external_link_from(Json{{"url", url}}), AppError) << url;
  }
}

TEST(ExternalLink, OpenRequestTakesOnlyALinkText) {
  EXPECT_EQ(external_link_from(Json{{"url", "https://example.org/help"}}), "https://example.org/help");
  const struct {
    Json args;
    const char* message;
  } cases[] = {
      {Json::object(), "The link must be a text."},
      {Json{{"url", 42}}, "The link must be a text."},
      {Json{{"url", nullptr}}, "The link must be a text."},
      {Json::array({"https://example.org"}), "The link must be a text."},
      {Json{{"url", "file:///home/owner/gym.db"}}, "Only web and e-mail links can be opened."},
  };
  // Every refusal is a Msg error. A missing, non-text or null url, or arguments that are not an
  // object, all get the text message; an allowed text of the wrong kind gets its own message.
  for (const auto& c : cases) {
    try {
      external_link_from(c.args);
      ADD_FAILURE() << c.args.dump() << " was accepted";
    } catch (const AppError& error) {
      EXPECT_EQ(error.kind(), AppError::Kind::Msg);
      EXPECT_EQ(error.display(), c.message) << c.args.dump();
    }
  }
}

TEST(ExternalLink, MailRecipientsArePlainAddresses) {
  for (const char* url : {"mailto:desk@example.org", "mailto:first.last+gym@mail-1.example.lk",
                          "mailto:a_b@example.org,c@example.org", "mailto:%64esk@example.org"}) {
    EXPECT_TRUE(is_external_link(url)) << url;
  }
  // Refused recipients: a semicolon, escaped semicolon, escaped question mark, ampersand or line
  // break after the address, a quoted name with a space, and angle brackets.
  for (const char* url : {"mailto:a@b.lk;attach=/etc/passwd", "mailto:a@b.lk%3Battach=/etc/passwd",
                          "mailto:a@b.lk%3Fattach=/etc/passwd", "mailto:%22a%20b%22@b.lk", "mailto:a@b.lk%0Ax",
                          "mailto:<a@b.lk>", "mailto:a@b.lk&attach=x", "mailto:a@b.lk%26attach%3Dx"}) {
    EXPECT_FALSE(is_external_link(url)) << url;
  }
}
