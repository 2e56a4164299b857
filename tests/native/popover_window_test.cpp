#include "shell/popover_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/fake/fake_host.h"
#include "shell/popover.h"

namespace vantly {
namespace {

using namespace platform;
using std::chrono::milliseconds;
using nlohmann::json;

// The popover as the shell keeps it: created hidden at start, shown and hidden
// by the tray, let go once it has stayed hidden for the delay.
struct PopoverRelease : ::testing::Test {
  static constexpr milliseconds delay{5000};
  FakeHost host;
  std::int64_t now = 1'000'000;
  int accent_pushes = 0;
  PopoverWindow popover{host, embedded_config(), [this](Host&, std::string_view) { ++accent_pushes; }, delay,
                        [this] { return now; }};

  void SetUp() override { ASSERT_TRUE(host.create_window(popover_window_spec(embedded_config()))); }
  void set_visible(bool visible) {
    ASSERT_TRUE(visible ? host.show("main") : host.hide("main"));
    popover.visibility_changed(visible);
  }
  void pass(milliseconds time) {
    now += time.count();
    host.run_delayed(time);
  }
  long creations() const { return std::count(host.calls.begin(), host.calls.end(), "create main"); }
};

TEST_F(PopoverRelease, HiddenForTheDelayThePageGoesAndAShowMakesItAgain) {
  set_visible(true);
  set_visible(false);
  pass(delay - milliseconds(1));
  EXPECT_TRUE(host.has_window("main")) << "let go before the delay";
  pass(milliseconds(1));
  EXPECT_FALSE(host.has_window("main"));
  EXPECT_TRUE(popover.released());

  // A click on the item: the window is there again, hidden, ready to be placed and shown.
  EXPECT_TRUE(popover.ensure());
  EXPECT_TRUE(host.has_window("main"));
  EXPECT_FALSE(host.windows.at("main").visible);
  EXPECT_EQ(host.windows.at("main").spec.page, "index.html");
  EXPECT_EQ(accent_pushes, 1) << "a new page gets the accent colour";
  EXPECT_EQ(creations(), 2);
  // Shown before the delay: kept.
  set_visible(true);
  pass(delay * 2);
  EXPECT_TRUE(host.has_window("main"));
}

TEST_F(PopoverRelease, ShownAgainWithinTheDelayThePageStays) {
  set_visible(false);
  pass(delay / 2);
  set_visible(true);
  pass(delay);
  EXPECT_TRUE(host.has_window("main"));
  set_visible(false);  // counts from this hide
  pass(delay / 2);
  EXPECT_TRUE(host.has_window("main"));
  pass(delay / 2);
  EXPECT_FALSE(host.has_window("main"));
}

// The page asks to hide 16 ms after the popover lost the focus; busy with a
// large answer it asks late, after a click may have put the popover away and
// the next shown it again.
TEST_F(PopoverRelease, AHideAfterLostFocusLeavesANewerShowAlone) {
  set_visible(true);
  const auto lost_in = popover.shows();
  set_visible(false);
  set_visible(true);
  EXPECT_FALSE(popover.hide_after_focus_loss(lost_in));
  EXPECT_TRUE(host.windows.at("main").visible);
  EXPECT_TRUE(popover.hide_after_focus_loss(popover.shows()));
  EXPECT_FALSE(host.windows.at("main").visible);
  popover.visibility_changed(false);  // the host's unmap

  // The count goes on across a page made again.
  pass(delay);
  ASSERT_TRUE(popover.released());
  ASSERT_TRUE(popover.ensure());
  set_visible(true);
  EXPECT_FALSE(popover.hide_after_focus_loss(lost_in + 1));
  EXPECT_TRUE(popover.hide_after_focus_loss(lost_in + 2));
}

TEST_F(PopoverRelease, AnExistingWindowIsNeverMadeTwice) {
  EXPECT_TRUE(popover.ensure());
  // Closed by other means than a release: nothing to make again.
  ASSERT_TRUE(host.close("main"));
  EXPECT_FALSE(popover.ensure());
  EXPECT_EQ(creations(), 1);
}

TEST_F(PopoverRelease, TheRefreshTimerWakesALetGoPageWhichGoesAgainAfterTheDelay) {
  popover.keep_state(json{{"cards", 5}}, now + 60'000);
  set_visible(false);
  pass(delay);
  ASSERT_FALSE(host.has_window("main"));
  pass(milliseconds(60'000 - delay.count() - 1));
  EXPECT_FALSE(host.has_window("main"));
  pass(milliseconds(1));
  ASSERT_TRUE(host.has_window("main")) << "made again when its timer is due";
  EXPECT_FALSE(host.windows.at("main").visible);
  // The woken page hands over its next tick; hidden all along, it goes after the delay.
  popover.keep_state(json{{"cards", 5}}, now + 60'000);
  pass(delay);
  EXPECT_FALSE(host.has_window("main"));
  pass(milliseconds(60'000 - delay.count()));
  EXPECT_TRUE(host.has_window("main"));
  EXPECT_EQ(creations(), 3);
}

TEST_F(PopoverRelease, AWakeForAnEarlierReleaseDoesNothing) {
  popover.keep_state(json::object(), now + 20'000);
  set_visible(false);
  pass(delay);
  ASSERT_TRUE(popover.ensure());  // the user opened it before the timer was due
  set_visible(true);
  popover.keep_state(json::object(), std::nullopt);  // and its timer no longer runs
  set_visible(false);
  pass(delay);
  ASSERT_FALSE(host.has_window("main"));
  pass(milliseconds(60'000));
  EXPECT_FALSE(host.has_window("main")) << "the first release's wake came and went";
  EXPECT_EQ(creations(), 2);
}

TEST_F(PopoverRelease, EventsForALetGoPageWaitForTheNextOneWhichTakesThemOnce) {
  EXPECT_FALSE(popover.hold({"hide-figures-requested", true, "native"})) << "a live page gets it at once";
  popover.keep_state(json{{"timerOrigin", 42}}, std::nullopt);
  set_visible(false);
  pass(delay);
  ASSERT_FALSE(host.has_window("main"));

  for (int i = 0; i < int(held_popover_events) + 2; ++i) {
    EXPECT_TRUE(popover.hold({"hide-figures-requested", i % 2 == 0, "native"}));
  }
  EXPECT_TRUE(host.has_window("main")) << "an event makes the page again";
  EXPECT_EQ(creations(), 2);
  const json taken = popover.take_state();
  EXPECT_EQ(taken["state"], (json{{"timerOrigin", 42}}));
  ASSERT_EQ(taken["events"].size(), held_popover_events) << "only the latest are kept";
  EXPECT_EQ(taken["events"].back(),
            (json{{"event", "hide-figures-requested"}, {"payload", (held_popover_events + 1) % 2 == 0}, {"source", "native"}}));
  EXPECT_TRUE(popover.take_state()["events"].empty());
  EXPECT_EQ(popover.take_state()["state"], (json{{"timerOrigin", 42}})) << "the state stays for later pages";
}

// Renewed when Preferences' page has gone: a hidden page is closed and made
// again at once, hidden, and the new page takes over the old one's state and
// the events sent before it listens; a shown page, one not yet listening, or
// one already let go is left alone.
TEST_F(PopoverRelease, ARenewedHiddenPageIsMadeAgainAtOnceWithItsState) {
  set_visible(true);
  popover.renew();
  EXPECT_EQ(creations(), 1) << "shown: kept";

  popover.keep_state(json{{"timerOrigin", 7}}, std::nullopt);
  set_visible(false);
  host.calls.clear();
  popover.renew();
  EXPECT_EQ(host.calls, (std::vector<std::string>{"close main", "create main", "backdrop main"}));
  EXPECT_FALSE(host.windows.at("main").visible);
  EXPECT_FALSE(popover.released());
  EXPECT_EQ(accent_pushes, 1) << "the new page gets the accent colour";
  EXPECT_TRUE(popover.hold({"hide-figures-requested", true, "native"})) << "not listening yet: the event waits";
  popover.renew();
  EXPECT_EQ(creations(), 1) << "a page not yet listening is not made again";
  const json taken = popover.take_state();
  EXPECT_EQ(taken["state"], (json{{"timerOrigin", 7}}));
  EXPECT_EQ(taken["events"].size(), 1u);

  // Made hidden, it goes after the release delay as any hidden page does; a
  // renew then makes nothing.
  pass(delay);
  ASSERT_FALSE(host.has_window("main"));
  host.calls.clear();
  popover.renew();
  EXPECT_TRUE(host.calls.empty());
}

TEST(PopoverReleaseDelay, AutomationBuildsMayShortenIt) {
  AppConfig config = embedded_config();
  config.automation = false;
  ::setenv(popover_release_delay_variable, "3", 1);
  EXPECT_EQ(popover_release_delay_for(config), popover_release_delay);
  config.automation = true;
  EXPECT_EQ(popover_release_delay_for(config), std::chrono::seconds(3));
  for (const char* text : {"", "0", "-4", "3s", "x"}) {
    ::setenv(popover_release_delay_variable, text, 1);
    EXPECT_EQ(popover_release_delay_for(config), popover_release_delay) << text;
  }
  ::unsetenv(popover_release_delay_variable);
}

}  // namespace
}  // namespace vantly
