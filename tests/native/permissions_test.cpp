/*
 * Feeds check_permission with a command, a window label, an embedded flag and an optional target,
 * and shows that each of the four can turn an admitted call into a refused one. The later tests
 * take the command list from service_commands() itself, so they cover commands that the table does
 * not name. Nothing is shared between the tests, and the order they run in does not matter.
 */
#include "shell/permissions.h"

#include <gtest/gtest.h>

#include <set>

namespace vantly {
namespace {

struct Case {
  const char* command;
  const char* window;
  bool embedded;
  // std::nullopt stands for a call that carries no address, which is not the same as an empty one.
  // Window commands pass without a target, but a fetch without one is refused.
  std::optional<std::string_view> target;
  bool admitted;
};

// Rows differ from an admitted neighbour in one input where possible. "plugin:window|hide" passes
// for "main" and fails for "settings", for an empty label and when embedded is false. The last two
// rows are commands outside the set, refused although window and flag are good.
TEST(Permissions, AdmitOrRefuse) {
  const Case cases[] = {
      {"plugin:http|fetch", "main", true, "https://api.revlyst.com/api/v1/startups/a", true},
      {"plugin:http|fetch", "main", true, "https://any.host.example:9/x?y#z", true},
      {"plugin:http|fetch", "main", true, "HTTPS://upper.example/", true},
      {"plugin:http|fetch", "main", true, "http://api.revlyst.com/", false},
      {"plugin:http|fetch", "main", true, "https:relative", false},
      {"plugin:http|fetch", "main", true, std::nullopt, false},
      {"plugin:opener|open_url", "preferences", true, "mailto:support@vantly.app", true},
      {"plugin:opener|open_url", "preferences", true, "tel:+15550100", true},
      {"plugin:opener|open_url", "preferences", true, "https://revlyst.com/s/a", true},
      {"plugin:opener|open_url", "preferences", true, "http://revlyst.com/", true},
      {"plugin:opener|open_url", "preferences", true, "ftp://files.example/", false},
      {"plugin:opener|open_url", "preferences", true, "file:///etc/passwd", false},
      {"plugin:opener|open_url", "preferences", true, "javascript:alert(1)", false},
      {"plugin:fs|write_file", "main", true, "/home/someone/vantly-a-2026-12-16.png", true},
      {"plugin:fs|write_file", "main", true, "/any/where/at/all", true},
      {"plugin:window|hide", "main", true, std::nullopt, true},
      {"plugin:window|hide", "settings", true, std::nullopt, false},
      {"plugin:window|hide", "", true, std::nullopt, false},
      {"plugin:window|hide", "main", false, std::nullopt, false},
      {"plugin:http|fetch", "main", false, "https://api.revlyst.com/", false},
      {"plugin:shell|execute", "main", true, std::nullopt, false},
      {"plugin:window|set_size", "main", true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto result = check_permission({c.command, c.window, c.embedded, c.target});
    EXPECT_EQ(result.ok(), c.admitted) << c.command << " " << c.window << " " << c.target.value_or("-");
    // A refusal has to name the command, so that whoever reads the error can tell which call was
    // turned down.
    if (!result.ok()) {
      EXPECT_NE(result.error().find(c.command), std::string::npos);
    }
  }
}

// Both counts are needed: a name entered twice would leave the list at 122 while the set of names
// shrank to 121. Adding or removing a command means changing both numbers here.
TEST(Permissions, TheSetHas122DistinctCommandsAndTwoWindows) {
  std::set<std::string_view> names;
  for (const auto& c : service_commands()) names.insert(c.name);
  EXPECT_EQ(service_commands().size(), 122u);
  EXPECT_EQ(names.size(), 122u);
  EXPECT_EQ(permitted_windows().size(), 2u);
}

TEST(Permissions, BothWindowsMayCallTheSameCommands) {
  for (const auto& c : service_commands()) {
    // One address has to satisfy every scope other than none, hence https: the opener would take
    // http as well, but fetch would not. A new scope that refuses this address needs its own
    // target here.
    const std::optional<std::string_view> target =
        c.scope == Scope::none ? std::nullopt : std::optional<std::string_view>("https://x.example/");
    EXPECT_TRUE(check_permission({c.name, "main", true, target}).ok()) << c.name;
    EXPECT_TRUE(check_permission({c.name, "preferences", true, target}).ok()) << c.name;
  }
}

}  // namespace
}  // namespace vantly
