#include "shell/web_sandbox.h"

#include <gtest/gtest.h>

#include "scratch_folder.h"

namespace vantly {
namespace {

using vantly::testing::ScratchFolder;
using vantly::testing::write_tool;

// Stand-ins for bubblewrap and the D-Bus proxy: what each one does decides
// whether the pages get their sandbox.
TEST(WebSandbox, StartsOnlyWhereBubblewrapCanMakeOne) {
  struct Case {
    const char* what;
    const char* bubblewrap;  // script body; null: not installed
    const char* dbus_proxy;  // script body; null: not installed
    std::optional<std::string> problem;
  };
  const Case cases[] = {
      {"both helpers, namespaces allowed", "exit 0\n", "exit 0\n", std::nullopt},
      {"a container without user namespaces",
       "echo 'bwrap: No permissions to creating new namespace' >&2; exit 1\n", "exit 0\n",
       "/bwrap could not make a sandbox: bwrap: No permissions to creating new namespace"},
      {"bubblewrap missing", nullptr, "exit 0\n", "/bwrap is not installed"},
      {"the D-Bus proxy missing", "exit 0\n", nullptr, "/xdg-dbus-proxy is not installed"},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    if (c.bubblewrap) write_tool(folder.path(), "bwrap", c.bubblewrap);
    if (c.dbus_proxy) write_tool(folder.path(), "xdg-dbus-proxy", c.dbus_proxy);
    const WebSandboxTools tools{(folder / "bwrap").string(), (folder / "xdg-dbus-proxy").string()};
    const auto problem = web_sandbox_problem(tools);
    if (!c.problem) {
      EXPECT_EQ(problem, std::nullopt) << c.what;
      continue;
    }
    ASSERT_TRUE(problem.has_value()) << c.what;
    EXPECT_EQ(*problem, folder.path().string() + *c.problem) << c.what;
  }
}

}  // namespace
}  // namespace vantly
