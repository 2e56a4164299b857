/*
 * Checks how facts about the desktop become text for the pages: the accent colour as CSS, and the
 * system's name and version. The colour tests pass values straight in and read the scripts that
 * reach a fake host's window. The name tests replace the real sources, one with a shell script
 * standing in for sw_vers on a private PATH, the other with os-release files in a scratch folder.
 * In each area a missing source must give a fixed fallback rather than an error.
 */
#include "services/system_queries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/fake/fake_host.h"
#include "scratch_folder.h"

namespace vantly {
namespace {

using vantly::testing::ScopedEnvironment;
using vantly::testing::ScratchFolder;
using vantly::testing::write_text;
using vantly::testing::write_tool;

// A component is multiplied by 255, cut to a whole number and held to 0 to 255; not-a-number
// counts as 0. So 0.0392 gives 9.996, then 9, written 09, and 0.999 gives 254.745, then fe. No
// colour at all gives the default.
TEST(AccentColor, ScalesTruncatesAndClampsEachComponent) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<std::optional<AccentRgb>, std::string> cases[] = {
      {AccentRgb{1.0, 0.5, 0.0}, "#ff7f00"},  // 127.5 truncates to 127
      {AccentRgb{1.0001, 2.0, 1e9}, "#ffffff"},
      {AccentRgb{-0.1, -1e9, -0.0}, "#000000"},
      {AccentRgb{nan, 0.2, nan}, "#003300"},
      {AccentRgb{0.0392, 0.999, 0.5}, "#09fe7f"},  // lowercase, zero-padded
      {std::nullopt, "#eb6e00"},
  };
  for (const auto& [rgb, css] : cases) EXPECT_EQ(accent_color_css(rgb), css);
}

TEST(AccentColor, ScriptSetsTheAccentProperty) {
  EXPECT_EQ(accent_color_script("#ff7f00"), "document.documentElement.style.setProperty('--accent', '#ff7f00');");
}

TEST(AccentColor, InjectedIntoTheNamedWindowsPage) {
  platform::FakeHost host;
  ASSERT_TRUE(host.create_window({.label = "main"}).ok());
  inject_accent_color(host, "main", std::nullopt);  // the desktop has no accent colour
  inject_accent_color(host, "main", AccentRgb{1.0, 0.5, 0.0});
  inject_accent_color(host, "gone", AccentRgb{1.0, 0.5, 0.0});  // a failure to hand it over is ignored
  EXPECT_EQ(host.windows["main"].scripts,
            (std::vector<std::string>{"document.documentElement.style.setProperty('--accent', '#eb6e00');",
                                      "document.documentElement.style.setProperty('--accent', '#ff7f00');"}));
}

TEST(MacosVersion, ReadsSwVersOrFallsBackToTheBareName) {
  ScratchFolder tools;
  // Declared after the folder, so PATH is restored before the folder it points to is removed.
  ScopedEnvironment env;
  // PATH holds this folder alone, so a real sw_vers can't be picked up and the scripts are kept to
  // commands built into the shell.
  env.set("PATH", tools.path().string());
  EXPECT_EQ(macos_version_from_sw_vers(), "macOS");  // the tool is missing
  const std::pair<std::string, std::string> cases[] = {
      {"echo 14.5", "macOS 14.5"},
      {"printf '  14.5.1 \\n\\n'", "macOS 14.5.1"},
      {"true", "macOS"},
      {"printf ' \\n\\t'", "macOS"},
      {"echo 15.0; echo oops >&2; exit 3", "macOS 15.0"},  // status and errors are not looked at
  };
  for (const auto& [script, version] : cases) {
    // The guard prints nothing unless the tool is called with -productVersion, so a wrong argument
    // would show up as a missing version number.
    write_tool(tools.path(), "sw_vers", "[ \"$1\" = -productVersion ] || exit 9\n" + script + "\n");
    EXPECT_EQ(macos_version_from_sw_vers(), version) << script;
  }
}

TEST(SystemName, ReadsThePrettyNameOfTheFirstOsReleaseFile) {
  ScratchFolder folder;
  const auto first = folder / "os-release", second = folder / "lib-os-release";
  // Holds a name in every round, so a wrong step on to the second file would show as "Second".
  write_text(second, "PRETTY_NAME=\"Second\"\n");
  const std::pair<std::string, std::string> cases[] = {
      {"NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Single quoted \\ kept'\n", "Single quoted \\ kept"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\$x\"\n", "Say \"hi\" $x"},
      {"PRETTY_NAME=Plain\n", "Plain"},
      {"NAME=NoPretty\n", "Linux"},
  };
  for (const auto& [content, name] : cases) {
    write_text(first, content);
    // The first file that can be read decides alone: without a PRETTY_NAME it gives "Linux", and
    // the second file is not consulted.
    EXPECT_EQ(os_release_pretty_name({first, second}), name) << content;
  }
  EXPECT_EQ(os_release_pretty_name({folder / "absent", second}), "Second");
  EXPECT_EQ(os_release_pretty_name({folder / "absent"}), "Linux");
}

}  // namespace
}  // namespace vantly
