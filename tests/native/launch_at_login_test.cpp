/*
 * Checks the login entries for both desktops, the macOS launch agent and the XDG autostart file,
 * on whichever system runs the tests, because the kind of entry is passed in rather than detected.
 * The text builders are compared with exact expected files. The LaunchAtLogin tests then enable,
 * query and disable entries inside scratch folders, and the last tests cover the choice of folder
 * and the program path that make_launch_at_login uses.
 */
#include "services/launch_at_login.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "scratch_folder.h"

namespace vantly {
namespace {

using vantly::testing::read_text;
using vantly::testing::ScopedEnvironment;
using vantly::testing::ScratchFolder;
using vantly::testing::write_text;

// Compared character by character, so indentation counts, as does the lack of a newline after the
// closing tag.
const char* const kPlist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "  <dict>\n"
    "  <key>Label</key>\n"
    "  <string>Vantly</string>\n"
    "  <key>ProgramArguments</key>\n"
    "  <array><string>/Applications/Vantly.app/Contents/MacOS/vantly</string></array>\n"
    "  <key>RunAtLoad</key>\n"
    "  <true/>\n"
    "  </dict>\n"
    "</plist>";

class LaunchAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    // The space and the ampersand test the escaping. The file has to exist because enable()
    // refuses a program path that does not.
    program_ = (home_ / "Vantly & Co.app").string();
    write_text(program_, "");
    // Only Library is made here; enable() has to add LaunchAgents itself, and it creates no more
    // than that last folder.
    std::filesystem::create_directories(home_ / "Library");
  }
  LaunchAtLogin service(std::string label = "Vantly") {
    return LaunchAtLogin(LoginEntryKind::launch_agent, label, program_, home_ / "Library/LaunchAgents");
  }
  std::filesystem::path file() const { return home_ / "Library/LaunchAgents/Vantly.plist"; }

  ScratchFolder home_;
  std::string program_;
};

TEST(LaunchAgentText, IsThePropertyListExactly) {
  EXPECT_EQ(launch_agent_plist("Vantly", "/Applications/Vantly.app/Contents/MacOS/vantly"), kPlist);
}

TEST_F(LaunchAgent, EnableTwiceLeavesOneFileWithEscapedText) {
  // The label holds the three characters that XML text must escape. They stay as they are in the
  // file name and are escaped only in the content.
  auto launch = service("V<&>");
  EXPECT_FALSE(launch.is_enabled());
  ASSERT_TRUE(launch.enable().ok());
  ASSERT_TRUE(launch.enable().ok());
  EXPECT_TRUE(launch.is_enabled());
  // Counts the folder's entries: the second enable() must replace the file and leave no temporary
  // one beside it.
  auto entries = std::distance(std::filesystem::directory_iterator(home_ / "Library/LaunchAgents"), {});
  EXPECT_EQ(entries, 1);
  const auto written = read_text(home_ / "Library/LaunchAgents/V<&>.plist");
  EXPECT_EQ(written, launch_agent_plist("V<&>", program_));
  EXPECT_NE(written.find("<string>V&lt;&amp;&gt;</string>"), std::string::npos);
  EXPECT_NE(written.find("Vantly &amp; Co.app</string></array>"), std::string::npos);
}

TEST_F(LaunchAgent, IsEnabledForAnyFileAndDisableRemovesIt) {
  auto launch = service();
  EXPECT_TRUE(launch.disable().ok());  // absent: nothing to do
  std::filesystem::create_directories(home_ / "Library/LaunchAgents");
  write_text(file(), "not a plist");
  // Only the file's presence counts, so even content that is not a property list reads as enabled.
  EXPECT_TRUE(launch.is_enabled());
  EXPECT_TRUE(launch.disable().ok());
  EXPECT_FALSE(launch.is_enabled());
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(LaunchAgent, FailuresCarryTheirTexts) {
  // With the parent gone, enable() must report the system's error rather than create the whole
  // path.
  std::filesystem::remove(home_ / "Library");
  auto missing_parent = service().enable();
  ASSERT_FALSE(missing_parent.ok());
  EXPECT_EQ(missing_parent.error(), "No such file or directory (os error 2)");

  LaunchAtLogin gone(LoginEntryKind::launch_agent, "Vantly", (home_ / "moved").string(), home_.path());
  EXPECT_EQ(gone.enable().error(), "app path doesn't exist: " + (home_ / "moved").string());
  // The path "." exists, so being relative is the only thing wrong with it.
  LaunchAtLogin relative(LoginEntryKind::launch_agent, "Vantly", ".", home_.path());
  EXPECT_EQ(relative.enable().error(), "app path is not absolute: .");
}

TEST_F(LaunchAgent, EnableCreatesOnlyTheAgentsFolder) {
  ASSERT_TRUE(service().enable().ok());
  EXPECT_EQ(read_text(file()), launch_agent_plist("Vantly", program_));
}

TEST(AutostartEntry, QuotesTheProgramPathForExec) {
  // Two layers of escaping apply. Quoting puts a backslash before a quote, backtick, dollar sign
  // or backslash, and the desktop file's string rules then double each backslash. So $HOME gets
  // two backslashes in front, and a single backslash in the path becomes four. A percent sign is
  // doubled because it would otherwise start a field code.
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/vantly/vantly", "Exec=\"/opt/vantly/vantly\""},
      {"/home/a b/Vantly & Co/vantly", "Exec=\"/home/a b/Vantly & Co/vantly\""},
      {"/x/$HOME/`id`/\"q\"/100%", "Exec=\"/x/\\\\$HOME/\\\\`id\\\\`/\\\\\"q\\\\\"/100%%\""},
      {"/back\\slash", "Exec=\"/back\\\\\\\\slash\""},
  };
  for (const auto& [path, exec] : cases) {
    EXPECT_EQ(autostart_desktop_entry("Vantly", path),
              "[Desktop Entry]\nType=Application\nName=Vantly\n" + exec + "\nX-GNOME-Autostart-enabled=true\n")
        << path;
  }
}

TEST(AutostartEntry, EnableWritesVantlyDesktopInTheAutostartFolder) {
  ScratchFolder config;
  // An absolute path that exists for any running Linux process; the constructor keeps it as given,
  // so the entry is expected to name it unresolved.
  const std::string program = "/proc/self/exe";
  LaunchAtLogin launch(LoginEntryKind::xdg_autostart, "Vantly", program, config / "autostart");
  ASSERT_TRUE(launch.enable().ok());
  EXPECT_EQ(read_text(config / "autostart/Vantly.desktop"), autostart_desktop_entry("Vantly", program));
  EXPECT_TRUE(launch.is_enabled());
  ASSERT_TRUE(launch.disable().ok());
  EXPECT_FALSE(launch.is_enabled());
}

TEST(LoginItem, EachDesktopGetsItsOwnEntry) {
  ScratchFolder home;
  ScopedEnvironment env;
  // Without XDG_CONFIG_HOME the autostart folder falls back to .config under HOME, so both entries
  // land in the scratch folder.
  env.set("HOME", home.path().string()).set("XDG_CONFIG_HOME", std::nullopt);
  AppConfig config;
  config.product_name = "Vantly";
  // The entry must name the real file: at login, /proc/self/exe would mean whichever process reads
  // it.
  const std::string program = std::filesystem::canonical("/proc/self/exe").string();
  const struct {
    Desktop desktop;
    const char* file;
    std::string content;
  } cases[] = {
      {Desktop::xdg, ".config/autostart/Vantly.desktop", autostart_desktop_entry("Vantly", program)},
      {Desktop::macos, "Library/LaunchAgents/Vantly.plist", launch_agent_plist("Vantly", program)},
  };
  // Both parents have to exist, since enable() creates only the last folder of the path.
  std::filesystem::create_directories(home / ".config");
  std::filesystem::create_directories(home / "Library");
  for (const auto& c : cases) {
    auto item = make_launch_at_login(config, c.desktop, "/proc/self/exe");
    ASSERT_TRUE(item.ok()) << item.error();
    EXPECT_EQ(*item->entry_file(), home / c.file);
    ASSERT_TRUE(item->enable().ok()) << c.file;
    EXPECT_EQ(read_text(home / c.file), c.content);
  }
  EXPECT_EQ(make_launch_at_login(config, Desktop::xdg, "").error(), "the executable's path is unknown");
}

TEST(ProgramPath, IsTheCanonicalPathOfThisExecutable) {
  auto path = resolve_program_path("/proc/self/exe");
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(resolve_program_path("").error(), "the executable's path is unknown");
  // Resolving follows the path on disk, so a missing program is an error here, before any entry is
  // written.
  EXPECT_EQ(resolve_program_path("/no/such/program").error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vantly
