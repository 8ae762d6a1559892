/*
 * Checks the autostart switch: how a program path is quoted for the Exec line and what the written
 * entry holds. It checks that enabling, enabling again and disabling leave the entry file in the
 * expected state, that a failed enable throws an Io error and leaves nothing enabled, and where
 * the entry file lives.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/error.hpp"
#include "autostart.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using ombrelin::shell::Autostart;
using ombrelin::shell::autostart_entry;
using ombrelin::shell::exec_argument;

namespace {

// Reads the whole file into one string so it can be compared with the expected entry byte for
// byte.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(AutostartEntry, ExecQuotesOnlyWhatTheDesktopEntryRulesReserve) {
  struct Case {
    std::string argument;
    std::string expected;
  };
  // A plain path stays bare, a space, $, double quote, backslash, backtick or newline brings
  // quotes, and % is doubled either way. Inside quotes the escaping backslash is escaped again, so
  // /opt/a$b/ombrelin gets two backslashes before the $, a backslash in the path becomes four, and
  // a newline becomes the two characters \n.
  const Case cases[] = {
      {"/usr/bin/ombrelin-offline", "/usr/bin/ombrelin-offline"},
      {"/home/ana/My Apps/ombrelin", "\"/home/ana/My Apps/ombrelin\""},
      {"/opt/100%/ombrelin", "/opt/100%%/ombrelin"},
      {"/opt/a$b/ombrelin", "\"/opt/a\\\\$b/ombrelin\""},
      {"/opt/say \"hi\"/x", "\"/opt/say \\\\\"hi\\\\\"/x\""},
      {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
      {"/opt/tick`/x", "\"/opt/tick\\\\`/x\""},
      {"/opt/new\nline", "\"/opt/new\\nline\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exec_argument(c.argument), c.expected) << c.argument;
  }
}

TEST(AutostartEntry, StartsTheProgramMinimised) {
  const std::string entry = autostart_entry("/opt/ombrelin/ombrelin-offline");
  EXPECT_TRUE(entry.starts_with("[Desktop Entry]\n"));
  EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
  // The path needs no quoting here, so it appears bare on the Exec line, followed by --minimized.
  EXPECT_NE(entry.find("\nExec=/opt/ombrelin/ombrelin-offline --minimized\n"), std::string::npos);
}

TEST(AutostartSwitch, EnableDisableAndQueryTheEntryFile) {
  testing_support::TempDir dir;
  // The config/autostart folders do not exist yet in the fresh temporary folder, so enable must
  // create them.
  const fs::path entry = dir.path() / "config" / "autostart" / "app.ombrelin.zorivar.desktop";
  Autostart autostart(entry, "/opt/ombrelin/ombrelin-offline");
  EXPECT_FALSE(autostart.is_enabled());

  autostart.enable();
  EXPECT_TRUE(autostart.is_enabled());
  EXPECT_EQ(read_file(entry), autostart_entry("/opt/ombrelin/ombrelin-offline"));
  autostart.enable();  // again: still one whole entry
  EXPECT_EQ(read_file(entry), autostart_entry("/opt/ombrelin/ombrelin-offline"));
  // No .partial file may be left beside the entry after a write.
  EXPECT_FALSE(fs::exists(entry.string() + ".partial"));

  autostart.disable();
  EXPECT_FALSE(autostart.is_enabled());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_NO_THROW(autostart.disable());
}

TEST(AutostartSwitch, EnableFailsWithAFileErrorWhenTheFolderCannotBeMade) {
  testing_support::TempDir dir;
  // A plain file takes the place of the autostart folder, so the folder cannot be created.
  std::ofstream(dir.path() / "autostart") << "a file where the folder should be";
  Autostart autostart(dir.path() / "autostart" / "app.ombrelin.zorivar.desktop", "/opt/x");
  try {
    autostart.enable();
    FAIL() << "enable succeeded";
  } catch (const ombrelin::AppError& e) {
    EXPECT_EQ(e.kind(), ombrelin::AppError::Kind::Io);
  }
  EXPECT_FALSE(autostart.is_enabled());
}

TEST(AutostartSwitch, EntryLivesUnderTheXdgConfigFolder) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string before = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", "/tmp/some-config", 1);
  EXPECT_EQ(Autostart::default_entry_file(), fs::path("/tmp/some-config/autostart/app.ombrelin.zorivar.desktop"));
  // A relative XDG_CONFIG_HOME is not used, and the path falls back to .config under HOME; that is
  // checked only when HOME is set and not empty.
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  const char* home = std::getenv("HOME");
  if (home && *home) {
    EXPECT_EQ(Autostart::default_entry_file(), fs::path(home) / ".config/autostart/app.ombrelin.zorivar.desktop");
  }
  // Puts the variable back as it was, so later tests in the process see the same environment.
  if (saved) {
    setenv("XDG_CONFIG_HOME", before.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}
