/*
 * Clicks a fake status item and compares what the popover code asked of the host, using the fake
 * host's log of calls, where order and coordinates appear as text. A click toggles: it reads the
 * window's visibility, then either places, prepares, shows and focuses the window or prepares and
 * hides it. The placement arithmetic is also tested without a host, through place_popover for
 * ordinary windows and place_layer_popover for layer-shell surfaces. The window must exist before
 * an event is sent, which is why the fixture creates it.
 */
#include "shell/popover.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_host.h"
#include "config/app_config.h"

namespace vantly {
namespace {

using namespace platform;

// The log entry expected when the script runs in the popover's page; it comes before a show and
// before a hide alike.
const std::string prepare = "script main " + std::string(prepare_popover_script);

// A release over an item 24 high at the top edge of the screen. The expected positions follow from
// the rectangle, not from the pointer at x, 10.
TrayEvent left_up_at(int x, int width) {
  return TrayEvent{TrayEventKind::click, MouseButton::left, ButtonState::up, {x, 10}, PhysicalRect{x, 0, width, 24}};
}

struct PopoverTest : ::testing::Test {
  FakeHost host;
  void SetUp() override {
    ASSERT_TRUE(host.create_window(popover_window_spec(embedded_config())));
    // Creating the window is logged too, so the log is emptied and each test compares only the
    // calls it caused.
    host.calls.clear();
  }
};

TEST_F(PopoverTest, OnlyALeftButtonReleaseActs) {
  struct Case {
    const char* name;
    TrayEventKind kind;
    MouseButton button;
    ButtonState state;
    bool acts;
  };
  const Case cases[] = {
      {"left up", TrayEventKind::click, MouseButton::left, ButtonState::up, true},
      {"left down", TrayEventKind::click, MouseButton::left, ButtonState::down, false},
      {"right up", TrayEventKind::click, MouseButton::right, ButtonState::up, false},
      {"middle up", TrayEventKind::click, MouseButton::middle, ButtonState::up, false},
      {"double click", TrayEventKind::double_click, MouseButton::left, ButtonState::up, false},
      {"enter", TrayEventKind::enter, MouseButton::left, ButtonState::up, false},
      {"move", TrayEventKind::move, MouseButton::left, ButtonState::up, false},
      {"leave", TrayEventKind::leave, MouseButton::left, ButtonState::up, false},
  };
  for (const auto& c : cases) {
    // Each row needs its own host because a click leaves the window shown. On a shared one, the
    // first row's popover would still be visible when "left down" expects it hidden.
    FakeHost fresh;
    ASSERT_TRUE(fresh.create_window(popover_window_spec(embedded_config())));
    fresh.calls.clear();
    TrayEvent event = left_up_at(1000, 44);
    event.kind = c.kind;
    event.button = c.button;
    event.state = c.state;
    handle_status_item_event(fresh, event);
    EXPECT_EQ(fresh.windows.at("main").visible, c.acts) << c.name;
    EXPECT_EQ(fresh.calls.empty(), !c.acts) << c.name;
  }
}

TEST_F(PopoverTest, ShowingPlacesThenPreparesThenShowsThenFocuses) {
  handle_status_item_event(host, left_up_at(1000, 44));
  // 310 wide: 1000 + 22 - 155 = 867; 24 high item: 24 + 4 = 28.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"move main 867,28", prepare, "show main", "focus main"}));
  EXPECT_TRUE(host.windows.at("main").focused);
}

// Had the second click placed the window, it would be at 400 + 22 - 155 = 267; it stays at 867
// because only a show moves it.
TEST_F(PopoverTest, HidingPreparesThenHidesWithoutMovingOrFocusing) {
  handle_status_item_event(host, left_up_at(1000, 44));
  host.calls.clear();
  handle_status_item_event(host, left_up_at(400, 44));
  EXPECT_EQ(host.calls, (std::vector<std::string>{prepare, "hide main"}));
  EXPECT_EQ(host.windows.at("main").position, (Point{867, 28}));
}

// Three clicks are show, hide, show, and the last one places from the new item: 500 + 22 - 155 =
// 367.
TEST_F(PopoverTest, EachShowingIsPlacedAnewUnderTheItem) {
  handle_status_item_event(host, left_up_at(1000, 44));
  handle_status_item_event(host, left_up_at(1000, 44));
  handle_status_item_event(host, left_up_at(500, 44));
  EXPECT_EQ(host.windows.at("main").position, (Point{367, 28}));
  EXPECT_TRUE(host.windows.at("main").visible);
}

// The fake host logs only calls that succeed, so with the other steps failing the focus is the
// single entry left.
TEST_F(PopoverTest, FailuresAreSkippedAndTheNextStepRuns) {
  host.failures = {{"is_visible", "gone"}, {"set_position", "no"}, {"evaluate_script", "no"}, {"show", "no"}};
  handle_status_item_event(host, left_up_at(1000, 44));
  // A failed visibility query counts as hidden, so the show path runs to the focus.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"focus main"}));
}

TEST_F(PopoverTest, NoPopoverWindowMeansNothingHappens) {
  FakeHost empty;
  handle_status_item_event(empty, left_up_at(1000, 44));
  EXPECT_TRUE(empty.calls.empty());
}

TEST(PlacePopover, CentresUnderTheItemFourPixelsBelowIt) {
  struct Case {
    const char* name;
    ItemRect item;
    std::optional<Size> outer;
    Point expected;
  };
  // Left edge is item x plus half the item's width minus half the window's: 1000 + 22 - 310 = 712,
  // or 1000 + 22 - 170 = 852 with no size. The fourth row tells truncation from rounding down:
  // -30.9 + 4 gives -26, where rounding down would give -27.
  const Case cases[] = {
      {"620 wide window", PhysicalRect{1000, 0, 44, 24}, Size{620, 1160}, {712, 28}},
      {"size unreadable: half-width 170", PhysicalRect{1000, 0, 44, 24}, std::nullopt, {852, 28}},
      {"logical rectangle used without scaling", LogicalRect{1000.5, 0, 44.4, 22.7}, Size{310, 580}, {867, 26}},
      {"truncated toward zero", LogicalRect{10.9, -30.9, 0, 0}, Size{0, 0}, {10, -26}},
      {"no work area: left as computed off screen", PhysicalRect{5000, 0, 44, 24}, Size{310, 580}, {4867, 28}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(place_popover(c.item, c.outer, std::nullopt), c.expected) << c.name;
  }
}

TEST(PlacePopover, KeptInsideTheWorkArea) {
  const PhysicalRect work_area{0, 32, 1280, 736};  // panels of 32 at the top and the bottom
  struct Case {
    const char* name;
    PhysicalRect item;
    std::optional<Size> outer;
    Point expected;
  };
  // The centred position is clamped to the work area, whose right edge is 1280 and bottom 32 + 736
  // = 768. At the right, 1270 - 155 = 1115 becomes 1280 - 310 = 970; at the left, 5 - 155 = -150
  // becomes 0. Under the bottom panel 804 becomes 768 - 580 = 188. Without a size the width counts
  // as 340, giving 1280 - 340 = 940.
  const Case cases[] = {
      {"top panel, room below", {640, 0, 0, 32}, Size{310, 580}, {485, 36}},
      {"near the right edge", {1270, 0, 0, 32}, Size{310, 580}, {970, 36}},
      {"near the left edge", {5, 0, 0, 32}, Size{310, 580}, {0, 36}},
      {"bottom panel: above the strip", {640, 768, 0, 32}, Size{310, 580}, {485, 188}},
      {"size unknown: width from the fallback", {1270, 0, 0, 32}, std::nullopt, {940, 36}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(place_popover(c.item, c.outer, work_area), c.expected) << c.name;
  }
}

// Checks that the click handler passes the host's work area on to the placement: 1275 - 155 = 1120
// is pulled back to 970.
TEST_F(PopoverTest, ClickUsesTheWorkAreaOfTheItemsMonitor) {
  host.work_area = PhysicalRect{0, 32, 1280, 736};
  handle_status_item_event(host, TrayEvent{TrayEventKind::click, MouseButton::left, ButtonState::up, {1275, 5},
                                           PhysicalRect{1275, 0, 0, 32}});
  EXPECT_EQ(host.windows.at("main").position, (Point{970, 36}));
}

TEST(PlaceLayerPopover, TrustsOnlyPointsOnAPanelStripOutsideTheTopLeftCorner) {
  // Wayland reports the whole output as the work area; the compositor keeps
  // the layer surface clear of the panels itself.
  const PhysicalRect output{0, 0, 1280, 800};
  const Size popover{310, 580};
  // The fallback for a point that cannot be used: the top right of the output, 4 pixels in, so
  // 1280 - 310 - 4 = 966.
  const Point corner{966, 4};
  struct Case {
    const char* name;
    ItemRect item;
    Point expected;
  };
  // On the top strip a point counts from x = 64 on: 63 goes to the corner, while 64 is centred to
  // -91 and clamped to 0. The bottom row gives 700 - 155 = 545 and 800 - 580 = 220. The limit is
  // relative to the output, so 1290 on an output starting at 1280 is only 10 in and falls back to
  // 1280 + 1920 - 310 - 4 = 2886.
  const Case cases[] = {
      {"waybar: the point inside the icon", PhysicalRect{9, 0, 0, 0}, corner},
      {"icon-relative point at the corner square's far edge", PhysicalRect{63, 0, 0, 0}, corner},
      {"top panel, the icon's own place: kept inside", PhysicalRect{1209, 0, 0, 0}, {970, 4}},
      {"top panel, the middle of the output", PhysicalRect{640, 0, 0, 26}, {485, 30}},
      {"top-left tray just past the corner square", PhysicalRect{64, 0, 0, 0}, {0, 4}},
      {"bottom panel: above it", PhysicalRect{700, 800, 0, 0}, {545, 220}},
      {"middle of the output: no panel there", PhysicalRect{700, 400, 0, 0}, corner},
      {"off the output", PhysicalRect{1500, 0, 0, 0}, corner},
      {"left of the output", PhysicalRect{-20, 0, 0, 0}, corner},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(place_layer_popover(c.item, popover, output), c.expected) << c.name;
  }
  // A second output to the right: the point is read against it.
  EXPECT_EQ(place_layer_popover(PhysicalRect{1290, 0, 0, 0}, popover, PhysicalRect{1280, 0, 1920, 1080}),
            (Point{2886, 4}));
}

// The host's placement kind selects the layer rules. Ordinary placement would have clamped this
// item to 0,4 at the left edge.
TEST_F(PopoverTest, OnLayerShellAnUntrustedClickGoesToTheOutputsCorner) {
  host.placement_kind = Placement::layer_shell;
  host.work_area = PhysicalRect{0, 0, 1280, 800};
  handle_status_item_event(host, TrayEvent{TrayEventKind::click, MouseButton::left, ButtonState::up, {9, 13},
                                           PhysicalRect{9, 0, 0, 0}});
  EXPECT_EQ(host.windows.at("main").position, (Point{966, 4}));
}

// The window has to start hidden, because the first click toggles it and would otherwise put it
// away.
TEST(PopoverWindow, IsAHiddenFramelessSeeThroughWindowOnTop) {
  const WindowSpec spec = popover_window_spec(embedded_config());
  EXPECT_EQ(spec.label, "main");
  EXPECT_EQ(spec.size, (Size{310, 580}));
  EXPECT_FALSE(spec.visible);
  EXPECT_FALSE(spec.decorations);
  EXPECT_TRUE(spec.transparent);
  EXPECT_FALSE(spec.resizable);
  EXPECT_FALSE(spec.maximizable);
  EXPECT_TRUE(spec.always_on_top);
  EXPECT_TRUE(spec.skip_taskbar);
}

}  // namespace
}  // namespace vantly
