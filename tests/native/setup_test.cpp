/*
 * Drives setup() and AppShell::run() against an in-memory host, checking the order of the steps
 * and what a failing step leaves behind. The host keeps a log of calls into which the hooks from
 * recording_steps also write, so both can be compared as one sequence. The Setup tests create the
 * popover window themselves where setup is to succeed, while the AppShellRun tests leave that to
 * run(). Failures are planted in host.failures or returned by the updater hook, and come back as
 * error text or as exit status 101 with a line on stderr.
 */
#include "shell/setup.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_host.h"
#include "shell/app_shell.h"
#include "shell/popover.h"
#include "shell/status_item.h"

namespace vantly {
namespace {

using namespace platform;

// Records the hooks' calls into the host's own log so that order is visible.
SetupSteps recording_steps(FakeHost& host, Status updater = ok()) {
  // The updater hook holds the host by reference, so the host must outlive the steps; the status
  // to return is copied into it.
  return SetupSteps{
      .register_updater =
          [&host, updater] {
            host.calls.push_back("updater");
            return updater;
          },
      .push_accent = [](Host& h, std::string_view label) { (void)h.evaluate_script(label, "accent"); },
  };
}

TEST(Setup, RunsItsStepsInOrder) {
  FakeHost host;
  ASSERT_TRUE(host.create_window(popover_window_spec(embedded_config())));
  // Creating the window is logged too; clearing leaves just what setup itself does.
  host.calls.clear();
  ASSERT_TRUE(setup(host, recording_steps(host)));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"accessory", "updater", "status item main-tray", "backdrop main",
                                                  "script main accent"}));
  ASSERT_TRUE(host.status_item);
  EXPECT_EQ(host.status_item->tooltip, "Vantly");
  // Setup prepares the popover but must not show it; that waits for a click.
  EXPECT_FALSE(host.windows.at("main").visible);
}

TEST(Setup, StatusItemClicksReachThePopover) {
  FakeHost host;
  ASSERT_TRUE(host.create_window(popover_window_spec(embedded_config())));
  ASSERT_TRUE(setup(host, recording_steps(host)));
  // A left button release over an item at x 1000, 44 wide and 24 high; this is the event that
  // opens the popover.
  host.click_status_item({TrayEventKind::click, MouseButton::left, ButtonState::up, {}, PhysicalRect{1000, 0, 44, 24}});
  EXPECT_TRUE(host.windows.at("main").visible);
}

TEST(Setup, UpdaterFailureStopsBeforeTheStatusItem) {
  FakeHost host;
  ASSERT_TRUE(host.create_window(popover_window_spec(embedded_config())));
  auto result = setup(host, recording_steps(host, fail("bad endpoint")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to setup app: error encountered during setup hook: bad endpoint");
  EXPECT_FALSE(host.status_item);
  // The updater entry being last shows that neither the backdrop nor the accent script was
  // reached.
  EXPECT_EQ(host.calls.back(), "updater");
}

TEST(Setup, StatusItemFailureFailsTheStep) {
  FakeHost host;
  ASSERT_TRUE(host.create_window(popover_window_spec(embedded_config())));
  // A text stored under an operation's name makes the fake host fail that operation with it; the
  // text then reappears at the end of the setup error.
  host.failures["create_status_item"] = "no tray";
  auto result = setup(host, recording_steps(host));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to setup app: error encountered during setup hook: no tray");
  EXPECT_EQ(host.calls.back(), "updater");
}

TEST(Setup, MissingPopoverIsFatal) {
  FakeHost host;
  // No window was created, so setup has no popover to work on and must return an error rather than
  // go on.
  auto result = setup(host, recording_steps(host));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), missing_popover_message());
}

// The whole run over the fake host: popover created hidden, setup on ready,
// and a failing setup ends the run with status 101 and the fatal line.
TEST(AppShellRun, SetupFailureExitsWith101AndTheMessage) {
  auto context = build_context();
  ASSERT_TRUE(context);
  FakeHost host;
  host.failures["create_status_item"] = "no tray";
  // Empty steps are valid: a hook that is not set is passed over, so the failure can only come
  // from the status item.
  AppShell shell(host, *context, SetupSteps{});
  ::testing::internal::CaptureStderr();
  const int status = shell.run();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 101);
  EXPECT_EQ(err, "Failed to setup app: error encountered during setup hook: no tray\n");
}

TEST(AppShellRun, UpdaterFailureExitsWith101WithoutStatusItem) {
  auto context = build_context();
  ASSERT_TRUE(context);
  FakeHost host;
  // The hook fails before the tray is touched, which is why no status item may exist afterwards.
  AppShell shell(host, *context, SetupSteps{.register_updater = [] { return Status(fail("no key")); }, .push_accent = nullptr});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(shell.run(), 101);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Failed to setup app: error encountered during setup hook: no key\n");
  EXPECT_FALSE(host.status_item);
}

TEST(AppShellRun, HealthyStartLeavesOnlyTheHiddenPopover) {
  auto context = build_context();
  ASSERT_TRUE(context);
  FakeHost host;
  AppShell shell(host, *context, SetupSteps{});
  // On the fake host run() returns instead of staying in an event loop, so the state after start
  // can be read here.
  EXPECT_EQ(shell.run(), 0);
  EXPECT_EQ(host.window_labels(), (std::vector<std::string>{"main"}));
  EXPECT_FALSE(host.windows.at("main").visible);
  EXPECT_TRUE(host.accessory);
  EXPECT_TRUE(host.status_item);
}

TEST(StarIcon, IsAnOpaqueBlackStarOnATransparentGround) {
  const RgbaImage icon = star_icon();
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.pixels.size(), 32u * 32 * 4);
  // Four bytes a pixel, row by row, with alpha last: pixel (16, 17) has its alpha at (17 * 32 +
  // 16) * 4 + 3 = 2243.
  auto alpha = [&](int x, int y) { return icon.pixels[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(16, 17), 255);  // centre
  EXPECT_GT(alpha(16, 3), 128);   // the upper point
  EXPECT_EQ(alpha(0, 0), 0);      // corners are empty
  EXPECT_EQ(alpha(16, 31), 0);    // between the two lower points
  for (std::size_t i = 0; i < icon.pixels.size(); i += 4) {
    // The OR of the three colour bytes is zero only if each of them is, so transparent pixels are
    // held to black as well.
    EXPECT_EQ(icon.pixels[i] | icon.pixels[i + 1] | icon.pixels[i + 2], 0);
  }
}

}  // namespace
}  // namespace vantly
