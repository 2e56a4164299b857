/*
 * Exercises opening, hiding, releasing and reopening the preferences window against a fake host.
 * The first tests call open_preferences directly; the fixture tests drive a PreferencesWindow
 * through open and visibility_changed, while run_delayed moves the host's time forward without
 * real waiting. Outcomes are read from the host's call log, its windows and the counters that the
 * callbacks raise. A hide takes two steps in order: the host hides the window, then the test
 * reports the change.
 */
#include "shell/preferences_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/fake/fake_host.h"

namespace vantly {
namespace {

using namespace platform;

TEST(OpenPreferences, CreatesOnceThenOnlyShowsAndFocuses) {
  FakeHost host;
  int accent_pushes = 0;
  AccentPush push = [&](Host&, std::string_view label) {
    EXPECT_EQ(label, "preferences");
    ++accent_pushes;
  };
  open_preferences(host, embedded_config(), push);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"create preferences", "backdrop preferences"}));
  EXPECT_TRUE(host.windows.at("preferences").visible);
  EXPECT_EQ(accent_pushes, 1);

  ASSERT_TRUE(host.hide("preferences"));
  // Drops the calls logged so far, so the comparison below sees only the two reopenings.
  host.calls.clear();
  open_preferences(host, embedded_config(), push);
  open_preferences(host, embedded_config(), push);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"show preferences", "focus preferences", "show preferences",
                                                  "focus preferences"}));
  EXPECT_EQ(accent_pushes, 1);
  EXPECT_EQ(host.window_labels().size(), 1u);
}

TEST(OpenPreferences, AClosedWindowIsCreatedAnew) {
  FakeHost host;
  open_preferences(host, embedded_config(), nullptr);
  ASSERT_TRUE(host.close("preferences"));
  open_preferences(host, embedded_config(), nullptr);
  EXPECT_TRUE(host.has_window("preferences"));
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "create preferences"), 2);
}

TEST(OpenPreferences, FailuresAreDropped) {
  FakeHost host;
  // Failures are keyed by host operation. The failed creation leaves no entry in the call log, and
  // the accent callback fails the test if it is reached.
  host.failures["create_window"] = "no display";
  open_preferences(host, embedded_config(), [](Host&, std::string_view) { FAIL() << "no window, no accent"; });
  EXPECT_FALSE(host.has_window("preferences"));
  EXPECT_TRUE(host.calls.empty());
}

// The window as the shell keeps it: hidden by its close control (the host then
// reports it unmapped), let go once it has stayed hidden for the release delay.
struct PreferencesRelease : ::testing::Test {
  static constexpr std::chrono::milliseconds delay{5000};
  FakeHost host;
  int accent_pushes = 0;
  int releases = 0;
  // Declared after the host and counters because members are initialised in order and destroyed in
  // reverse, so what it is given outlives it.
  PreferencesWindow preferences{host, embedded_config(), [this](Host&, std::string_view) { ++accent_pushes; }, delay,
                                [this] { ++releases; }};

  // The visibility report is made by hand here. A failed ASSERT_TRUE leaves only this helper, not
  // the test that called it.
  void hide() {
    ASSERT_TRUE(host.hide("preferences"));
    preferences.visibility_changed(false);
  }
  std::string page() const { return host.windows.at("preferences").spec.page; }
};

TEST_F(PreferencesRelease, HiddenForTheDelayTheWindowGoesAndComesBackRestoring) {
  preferences.open();
  EXPECT_EQ(page(), "index.html");
  hide();
  // Stops at 4999 ms of the 5000; the further 1 ms below adds to it and reaches the delay exactly.
  host.run_delayed(delay - std::chrono::milliseconds(1));
  EXPECT_TRUE(host.has_window("preferences")) << "released before the delay";
  host.run_delayed(std::chrono::milliseconds(1));
  EXPECT_FALSE(host.has_window("preferences"));
  EXPECT_EQ(releases, 1) << "the shell hears of the release";

  preferences.open();
  ASSERT_TRUE(host.has_window("preferences"));
  EXPECT_EQ(page(), "index.html#restore");
  EXPECT_TRUE(host.windows.at("preferences").visible);
  EXPECT_EQ(accent_pushes, 2) << "a new page gets the accent colour again";
  // Open again while it exists: shown, not created, and no restore is pending any more.
  host.calls.clear();
  preferences.open();
  EXPECT_EQ(host.calls, (std::vector<std::string>{"show preferences", "focus preferences"}));
}

TEST_F(PreferencesRelease, ShownAgainBeforeTheDelayTheWindowStays) {
  preferences.open();
  hide();
  host.run_delayed(delay / 2);
  preferences.open();
  preferences.visibility_changed(true);
  // 2500 ms had passed before the reopening, so these 5000 ms run well past the first hide's
  // deadline.
  host.run_delayed(delay);
  EXPECT_TRUE(host.has_window("preferences"));
  // Hidden again: the delay counts from the second hide.
  hide();
  // Two halves of 2500 ms make up the full delay, counted from the second hide.
  host.run_delayed(delay / 2);
  EXPECT_TRUE(host.has_window("preferences"));
  host.run_delayed(delay / 2);
  EXPECT_FALSE(host.has_window("preferences"));
}

TEST_F(PreferencesRelease, AWindowClosedByOtherMeansStartsAfreshOnTheNextOpen) {
  preferences.open();
  ASSERT_TRUE(host.close("preferences"));
  preferences.visibility_changed(false);
  // The window is already gone when the delay ends, so no release is counted and the next page
  // carries no "#restore".
  host.run_delayed(delay);
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "close preferences"), 1) << "closed once, by the test";
  EXPECT_EQ(releases, 0);
  preferences.open();
  EXPECT_EQ(page(), "index.html");
}

TEST_F(PreferencesRelease, AWindowTheHostStillShowsIsKept) {
  preferences.open();
  // Unmapped and mapped again without the shell hearing of the second: it asks the host.
  preferences.visibility_changed(false);
  // The fake window was never hidden, so the host still has it visible when the delay ends, and
  // that outweighs the last report.
  host.run_delayed(delay);
  EXPECT_TRUE(host.has_window("preferences"));
}

TEST(PreferencesWindow, IsResizableDownTo820By750AndNotMaximizable) {
  const WindowSpec spec = preferences_window_spec(embedded_config());
  EXPECT_EQ(spec.size, (Size{820, 750}));
  // The minimum equals the initial size, so the window can grow from 820 by 750 but not shrink.
  EXPECT_EQ(spec.min_size, (Size{820, 750}));
  EXPECT_TRUE(spec.resizable);
  EXPECT_FALSE(spec.maximizable);
  EXPECT_FALSE(spec.decorations);
  EXPECT_TRUE(spec.transparent);
  EXPECT_TRUE(spec.visible);
}

}  // namespace
}  // namespace vantly
