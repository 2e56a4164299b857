/*
 * Sends page commands through dispatch_command, the way the page reaches native services, and
 * checks the JSON or error that comes back. The helpers turn the reply callback into a return
 * value, which works because the reply arrives before dispatch_command returns. The log test swaps
 * the process-wide record sink for one that collects records; the autostart test passes its
 * service in the CommandHost and lets it write to a scratch config folder.
 */
#include "services/commands.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "scratch_folder.h"
#include "services/launch_at_login.h"
#include "services/record_log.h"
#include "config/app_config.h"

namespace vantly {
namespace {

using nlohmann::json;
using vantly::testing::ScopedEnvironment;
using vantly::testing::ScratchFolder;

// The page's log and launch-at-login services, as the command table answers them.
Result<json> call_service(std::string_view command, const json& args = nullptr) {
  // The optional keeps "no reply" apart from a reply of JSON null, which is what a successful log
  // command answers.
  std::optional<Result<json>> answer;
  const bool known = dispatch_command(CommandHost{}, command, args, [&](Result<json> r) { answer = std::move(r); });
  if (!known || !answer) return fail("no such service");
  return *answer;
}
Result<json> log_from_page(std::string_view command, const json& args) { return call_service(command, args); }
// Empty means that the command is not a known autostart command; an error inside the result means
// it was recognised but failed. With the default null login item, the host has no service to ask.
std::optional<Result<json>> autostart_call(std::string_view command,
                                           std::shared_ptr<const LaunchAtLogin> login_item = nullptr) {
  if (!command.starts_with("plugin:autostart|")) return std::nullopt;
  std::optional<Result<json>> answer;
  const CommandHost host{.launch_at_login = std::move(login_item)};
  if (!dispatch_command(host, command, nullptr, [&](Result<json> r) { answer = std::move(r); })) {
    return std::nullopt;
  }
  return answer;
}

TEST(PageLog, ForwardsRecordsUnderTheWebviewTarget) {
  std::vector<std::tuple<RecordLevel, std::string, std::string>> records;
  // The views are copied into strings, since they need not outlive the call. The sink refers to
  // the local `records`, so the previous one must be put back before this test ends.
  auto previous = set_record_sink([&](RecordLevel level, std::string_view target, std::string_view message) {
    records.emplace_back(level, target, message);
  });
  const char* command = "plugin:log|log";
  EXPECT_EQ(*log_from_page(command, {{"level", 4}, {"message", "[Vantly] w"}}), json(nullptr));
  EXPECT_EQ(*log_from_page(command, {{"level", 5}, {"message", "[Vantly] e"}, {"location", "f@app.js:3:9"}}),
            json(nullptr));
  // A null location counts as a missing one, so the target is plain "webview".
  EXPECT_EQ(*log_from_page(command, {{"level", 1}, {"message", "t"}, {"location", nullptr}}), json(nullptr));
  EXPECT_EQ(log_from_page(command, {{"message", "m"}}).error(),
            "invalid args `level` for command `plugin:log|log`: command plugin:log|log missing required key level");
  EXPECT_EQ(log_from_page(command, {{"level", 9}, {"message", "m"}}).error(),
            "invalid args `level` for command `plugin:log|log`: expected a level from 1 (trace) to 5 (error)");
  EXPECT_EQ(log_from_page(command, {{"level", 3}}).error(),
            "invalid args `message` for command `plugin:log|log`: command plugin:log|log missing required key "
            "message");
  set_record_sink(previous);

  using R = std::tuple<RecordLevel, std::string, std::string>;
  // Six commands were sent but only three records arrive: a rejected one answers with its error
  // and logs nothing. The trace record is here too, so the command itself does not filter by
  // level.
  EXPECT_EQ(records, (std::vector<R>{{RecordLevel::warn, "webview", "[Vantly] w"},
                                     {RecordLevel::error, "webview:f@app.js:3:9", "[Vantly] e"},
                                     {RecordLevel::trace, "webview", "t"}}));
}

TEST(PageAutostart, AnswersThroughTheServiceItIsGiven) {
  EXPECT_EQ(autostart_call("plugin:autostart|is_enabled")->error(), "launch at login is not set up");
  ScratchFolder config;
  ScopedEnvironment env;
  // Set before the service is made, so that the autostart entry lands in the scratch folder and
  // not in the user's own configuration.
  env.set("XDG_CONFIG_HOME", config.path().string());
  auto made = make_launch_at_login(embedded_config(), Desktop::xdg, "/proc/self/exe");
  ASSERT_TRUE(made.ok()) << made.error();
  auto item = std::make_shared<const LaunchAtLogin>(std::move(*made));

  // The calls share one item and follow its state: off, enabled with a .desktop file on disk, on,
  // disabled, off again.
  EXPECT_EQ(autostart_call("plugin:autostart|is_enabled", item)->value(), json(false));
  EXPECT_EQ(autostart_call("plugin:autostart|enable", item)->value(), json(nullptr));
  EXPECT_TRUE(std::filesystem::exists(config / ("autostart/" + embedded_config().product_name + ".desktop")));
  EXPECT_EQ(autostart_call("plugin:autostart|is_enabled", item)->value(), json(true));
  EXPECT_EQ(autostart_call("plugin:autostart|disable", item)->value(), json(nullptr));
  EXPECT_EQ(autostart_call("plugin:autostart|is_enabled", item)->value(), json(false));
  // An unknown command under the right prefix gives no result at all, not an error, even with a
  // service present.
  EXPECT_FALSE(autostart_call("plugin:autostart|toggle", item));
}

}  // namespace
}  // namespace vantly
