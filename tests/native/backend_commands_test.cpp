/*
 * Drives the backend commands the way a page does, through the shell's bridge, with a fake host in
 * place of real windows. A call's answer comes back through a callback, while events to the pages
 * show up as scripts recorded per window. The tests read both, so they clear the recorded scripts
 * before the step they watch.
 */
#include "services/commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/fake/fake_host.h"
#include "shell/app_shell.h"
#include "shell/popover.h"

namespace vantly {
namespace {

using namespace platform;
using nlohmann::json;

// The shell with its data folder in a temporary place, both windows open.
struct BackendCommandsTest : ::testing::Test {
  // Members are initialised in the order they are declared, and the fixture depends on it: the old
  // XDG_DATA_HOME is saved, then replaced, and only then is the context built, so that the store
  // lands in the temporary folder. The process id keeps parallel runs apart.
  std::filesystem::path data = std::filesystem::temp_directory_path() / ("vantly-data-" + std::to_string(getpid()));
  std::string saved_data_home = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  bool set_data_home = (setenv("XDG_DATA_HOME", data.c_str(), 1), true);
  AppContext context = *build_context();
  FakeHost host;
  AppShell shell{host, context, SetupSteps{}};

  void SetUp() override {
    ASSERT_TRUE(host.create_window(popover_window_spec(context.config)));
    ASSERT_TRUE(call("open_preferences"));
  }
  void TearDown() override {
    std::filesystem::remove_all(data);
    if (saved_data_home.empty()) unsetenv("XDG_DATA_HOME");
    else setenv("XDG_DATA_HOME", saved_data_home.c_str(), 1);
  }

  Result<json> call(std::string command, json args = nullptr, std::string label = "main") {
    // Stays empty if the bridge returns without having replied, which is reported as "no reply"
    // and not mistaken for an answer.
    std::optional<Result<json>> answer;
    shell.bridge().handle(PageCall{label, true, std::move(command), std::move(args)},
                          [&](Result<json> r) { answer = std::move(r); });
    if (!answer) return fail("no reply");
    return *answer;
  }
};

TEST_F(BackendCommandsTest, BothPagesShareOneIdentityAndSeeEachOthersMutations) {
  auto identity = call("get_identity", nullptr, "main");
  ASSERT_TRUE(identity) << identity.error();
  EXPECT_EQ(*call("get_identity", nullptr, "preferences"), *identity);
  EXPECT_TRUE(std::filesystem::exists(data / context.config.identifier / "backend.sqlite3"));

  host.windows.at("main").scripts.clear();
  host.windows.at("preferences").scripts.clear();
  // Goal functions take the caller's identity in the same object as their own arguments, so the
  // identity reply serves as the base.
  json args = *identity;
  args["startupSlug"] = "acme";
  args["targetMrr"] = 100;
  ASSERT_TRUE(call("backend_mutation", {{"name", "goals.setGoal"}, {"args", args}}, "preferences"));
  const std::string changed = R"(window.__vantly && window.__vantly.receive("backend-changed", {}, "native");)";
  // Each window gets the event exactly once, the one that made the change included.
  EXPECT_EQ(host.windows.at("main").scripts, std::vector<std::string>{changed});
  EXPECT_EQ(host.windows.at("preferences").scripts, std::vector<std::string>{changed});

  auto goals = call("backend_query", {{"name", "goals.getGoals"}, {"args", *identity}}, "main");
  ASSERT_TRUE(goals) << goals.error();
  EXPECT_EQ((*goals)[0]["startupSlug"], "acme");
}

// The name is checked before the arguments, so a call with neither complains about the name. The
// last case is well formed and gets as far as the backend, which refuses the function by name.
TEST_F(BackendCommandsTest, MalformedCallsAreRefusedWithoutAnEvent) {
  host.windows.at("main").scripts.clear();
  const struct {
    const char* command;
    json args;
    const char* error;
  } cases[] = {
      {"backend_query", nullptr, "invalid args `name` for command `backend_query`: missing required key name"},
      {"backend_mutation", {{"name", 5}, {"args", json::object()}},
       "invalid args `name` for command `backend_mutation`: expected a string"},
      {"backend_query", {{"name", "goals.getGoals"}}, "invalid args `args` for command `backend_query`: missing required key args"},
      {"backend_mutation", {{"name", "goals.dropAll"}, {"args", json::object()}}, "Unknown backend function \"goals.dropAll\""},
  };
  for (const auto& c : cases) {
    auto result = call(c.command, c.args);
    ASSERT_FALSE(result) << c.command;
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_TRUE(host.windows.at("main").scripts.empty());
}

}  // namespace
}  // namespace vantly
