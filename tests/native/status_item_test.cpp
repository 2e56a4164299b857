// The status item beyond its clicks: the menu, "Open Vantly" without a click
// point, the icon for the panel, the tray path, windows dismissed from
// outside, and the one-instance rule.
#include "shell/status_item.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_host.h"
#include "services/record_log.h"
#include "shell/app_shell.h"
#include "shell/bridge.h"
#include "shell/one_instance.h"
#include "shell/popover.h"
#include "shell/preferences_window.h"
#include "shell/setup.h"

namespace vantly {
namespace {

using namespace platform;

// The log entry of the script that runs in the popover's page just before the window is shown and
// again just before it is hidden.
const std::string prepare = "script main " + std::string(prepare_popover_script);

// A left button release with the click point at the item's top left corner. Placement expectations
// below follow from the item's rectangle, for instance {1000, 0, 44, 24}.
TrayEvent left_up(PhysicalRect item) {
  return TrayEvent{TrayEventKind::click, MouseButton::left, ButtonState::up, {item.x, item.y}, item};
}

// Keeps the log records written while it lives.
struct RecordCapture {
  std::vector<std::string> lines;
  RecordSink previous;
  RecordCapture() {
    // The sink holds this object's address, so the capture has to stay where it was built. Levels
    // other than warn and info are kept without a prefix.
    previous = set_record_sink([this](RecordLevel level, std::string_view, std::string_view message) {
      lines.push_back(std::string(level == RecordLevel::warn ? "WARN " : level == RecordLevel::info ? "INFO " : "") +
                      std::string(message));
    });
  }
  // Puts back the sink found at construction; nested captures must therefore end in the reverse
  // order of their start.
  ~RecordCapture() { set_record_sink(previous); }
};

// A status item over a fake host, with its menu actions noted by name. The members' order matters:
// the item refers to the host and its callbacks write to the actions list, so both are built
// before it and destroyed after it.
struct StatusItemTest : ::testing::Test {
  FakeHost host;
  std::vector<std::string> actions;
  StatusItem item{host, TrayActions{
                            .open_preferences = [this] { actions.push_back("preferences"); },
                            .refresh_all = [this] { actions.push_back("refresh"); },
                            .check_for_updates = [this] { actions.push_back("updates"); },
                            .quit = [this] { actions.push_back("quit"); },
                        }};
  void SetUp() override {
    ASSERT_TRUE(host.create_window(popover_window_spec(embedded_config())));
    // Handing the spec to the host is what lets the tests click the item and choose menu rows;
    // those calls reach the item through the callbacks in the spec.
    ASSERT_TRUE(host.create_status_item(item.spec()));
    // Drops the entries from creating the window and the item, so each test starts with an empty
    // log.
    host.calls.clear();
  }
};

TEST_F(StatusItemTest, MenuRowsInOrderWithOneSeparator) {
  std::vector<std::string> labels;
  for (const auto& row : host.status_item->menu) labels.push_back(row.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Open Vantly", "Refresh All", "Preferences…", "Check for Updates…",
                                              "Hide Figures", "", "Quit Vantly"}));
  // Row 5 is the separator: an empty label and neither callback, so there is nothing to invoke.
  EXPECT_FALSE(host.status_item->menu[5].choose);
  EXPECT_FALSE(host.status_item->menu[5].toggle);
  // Only "Hide Figures" is a check item.
  for (const auto& row : host.status_item->menu) EXPECT_EQ(bool(row.toggle), row.label == "Hide Figures") << row.label;
}

TEST_F(StatusItemTest, EachRowDoesItsOwnThing) {
  struct Case {
    const char* label;
    std::vector<std::string> actions;
  };
  const Case cases[] = {
      {"Refresh All", {"refresh"}},
      {"Preferences…", {"preferences"}},
      {"Check for Updates…", {"updates"}},
      {"Quit Vantly", {"quit"}},
  };
  for (const auto& c : cases) {
    // The list is shared by the whole loop; without clearing it, a row would be compared with the
    // earlier rows' actions too.
    actions.clear();
    ASSERT_TRUE(host.choose_menu_row(c.label)) << c.label;
    EXPECT_EQ(actions, c.actions) << c.label;
  }
  // None of these rows may bring up the popover as a side effect.
  EXPECT_FALSE(host.windows.at("main").visible);
}

TEST_F(StatusItemTest, OpenWithoutAnyClickGoesToTheTopRightOfThePrimaryWorkArea) {
  // The area starts at y 32, as it would below a panel, so a placement that ignored the area's
  // origin would give y 4 instead of 36.
  host.primary_area = PhysicalRect{0, 32, 1280, 768};
  ASSERT_TRUE(host.choose_menu_row("Open Vantly"));
  // 310 wide, 4 in from the right and top edges: 1280 - 310 - 4, 32 + 4.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"move main 966,36", prepare, "show main", "focus main"}));
}

TEST_F(StatusItemTest, OpenGoesUnderTheLastClickPoint) {
  // The two clicks leave the popover hidden but the click point remembered, which is the state
  // this test needs.
  host.click_status_item(left_up({1000, 0, 44, 24}));  // shows
  host.click_status_item(left_up({1000, 0, 44, 24}));  // hides
  host.calls.clear();
  ASSERT_TRUE(host.choose_menu_row("Open Vantly"));
  // Centred under the item: its middle is 1000 + 44 / 2 = 1022, less half of the 310 width gives
  // 867; 4 below its bottom edge gives 0 + 24 + 4 = 28.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"move main 867,28", prepare, "show main", "focus main"}));
}

TEST_F(StatusItemTest, OpenOnAShownPopoverOnlyFocusesIt) {
  host.click_status_item(left_up({1000, 0, 44, 24}));
  host.calls.clear();
  ASSERT_TRUE(host.choose_menu_row("Open Vantly"));
  // No move and no script: a popover that is already open keeps its place and its page is not
  // prepared again.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"focus main"}));
  EXPECT_TRUE(host.windows.at("main").visible);
}

TEST_F(StatusItemTest, NoTrayAtAllWarnsAndNotifiesOnceWithAnOpenAction) {
  RecordCapture records;
  host.report_tray_path(TrayPath::none);
  // The same report a second time must not lead to a second notice.
  host.report_tray_path(TrayPath::none);
  ASSERT_EQ(host.notices.size(), 1u);
  const Notice& notice = host.notices.front();
  // The first string is the action's key, which comes back in on_action; the second is the label
  // shown to the user.
  EXPECT_EQ(notice.actions, (std::vector<std::pair<std::string, std::string>>{{"open", "Open Vantly"}}));
  EXPECT_NE(notice.body.find("AppIndicator"), std::string::npos);
  ASSERT_FALSE(records.lines.empty());
  EXPECT_TRUE(records.lines.front().starts_with("WARN Tray: no StatusNotifierWatcher and no XEmbed system tray"));

  host.calls.clear();
  // Answers as the desktop would when the user presses the notice's button. Without a tray this is
  // a way to the popover, so it must end both shown and focused.
  notice.on_action("open");
  EXPECT_TRUE(host.windows.at("main").visible);
  EXPECT_EQ(host.calls.back(), "focus main");
}

// With a working tray the path is of interest to the log alone, so it is recorded at info level
// and the user is not disturbed.
TEST_F(StatusItemTest, TrayPathsWithAHostAreLoggedWithoutANotice) {
  RecordCapture records;
  host.report_tray_path(TrayPath::status_notifier);
  host.report_tray_path(TrayPath::xembed);
  EXPECT_TRUE(host.notices.empty());
  EXPECT_EQ(records.lines, (std::vector<std::string>{"INFO Tray: StatusNotifierItem registered with the watcher",
                                                     "INFO Tray: icon in the XEmbed system tray"}));
}

// The kind of placement is logged once at setup. A layer surface also logs its position when it is
// shown, while an X11 window logs nothing more.
TEST(Placement, TheLogSaysWhichAndWhereALayerSurfaceWent) {
  struct Case {
    Placement placement;
    std::string start_line;
    std::vector<std::string> click_lines;
  };
  const Case cases[] = {
      {Placement::x11, "INFO Popover placement: X11 window moved under the item", {}},
      {Placement::layer_shell, "INFO Popover placement: layer-shell (Wayland layer surface at the panel's edge)",
       {"INFO Popover placed at 867,28 against the panel's edge (layer surface)"}},
  };
  for (const auto& c : cases) {
    FakeHost host;
    // Set before setup runs, because setup writes the start line from it.
    host.placement_kind = c.placement;
    ASSERT_TRUE(host.create_window(popover_window_spec(embedded_config())));
    RecordCapture records;
    ASSERT_TRUE(setup(host, SetupSteps{}));
    EXPECT_EQ(records.lines, std::vector<std::string>{c.start_line});
    // Separates the click's records from the start line checked above.
    records.lines.clear();
    host.click_status_item(left_up({1000, 0, 44, 24}));
    EXPECT_EQ(records.lines, c.click_lines);
  }
}

// The tone is that of the icon, so it is the opposite of the panel's: a dark panel needs a light
// icon. A dark preference, a dark theme name or a desktop with a dark panel is enough for light;
// otherwise it is dark. The desktop can be a colon-separated list, and an entry counts only as a
// whole: "ubuntu:GNOME" matches GNOME, "GNOME-Flashback-ish" does not.
TEST(StatusItemIcon, ToneSuitsThePanel) {
  struct Case {
    const char* name;
    PanelLook look;
    IconTone tone;
  };
  const Case cases[] = {
      {"light theme on KDE's light panel", {false, "Breeze", "KDE"}, IconTone::dark},
      {"LXQt's light panel", {false, "Adwaita", "LXQt"}, IconTone::dark},
      {"dark preference", {true, "Adwaita", "KDE"}, IconTone::light},
      {"dark theme by name", {false, "Breeze-Dark", "KDE"}, IconTone::light},
      {"GNOME's top bar is dark in any theme", {false, "Adwaita", "ubuntu:GNOME"}, IconTone::light},
      {"Xfce's panel is dark by default", {false, "Adwaita", "XFCE"}, IconTone::light},
      {"waybar on sway", {false, "Adwaita", "sway"}, IconTone::light},
      {"unknown desktop, light theme", {false, "Adwaita", ""}, IconTone::dark},
      {"a name only containing a desktop's does not count", {false, "Adwaita", "GNOME-Flashback-ish"}, IconTone::dark},
  };
  for (const auto& c : cases) EXPECT_EQ(icon_tone(c.look), c.tone) << c.name;
}

// GNOME and KDE get the symbolic name whatever the tone. Elsewhere the name carries the tone, so
// the XFCE look leads to the light icon and the LXQt look to the dark one.
TEST(StatusItemIcon, SymbolicNameWhereTheHostRecoloursElseTheTonedOne) {
  struct Case {
    PanelLook look;
    std::string name;
  };
  const Case cases[] = {
      {{false, "Adwaita", "ubuntu:GNOME"}, "vantly-symbolic"},
      {{false, "Breeze", "KDE"}, "vantly-symbolic"},
      {{false, "Adwaita", "XFCE"}, "vantly-tray-light"},
      {{false, "Adwaita", "LXQt"}, "vantly-tray-dark"},
  };
  for (const auto& c : cases) {
    FakeHost host;
    // The look is in place before the item is built and its spec is read, so the icon name is
    // drawn from this case.
    host.look = c.look;
    StatusItem item(host, {});
    EXPECT_EQ(item.spec().icon_name, c.name) << c.look.desktop;
  }
}

TEST(StatusItemIcon, PixmapsCoverPanelSizesAtOneAndTwoTimesInTheTone) {
  const auto pixmaps = panel_pixmaps(IconTone::light);
  std::vector<int> sizes;
  for (const auto& pixmap : pixmaps) {
    sizes.push_back(pixmap.width);
    ASSERT_EQ(pixmap.height, pixmap.width);
    ASSERT_EQ(pixmap.pixels.size(), static_cast<std::size_t>(pixmap.width) * pixmap.width * 4);
    // A point slightly below the middle, inside the star's body. At width 32 it is row 16 + 2 =
    // 18, column 16, so the pixel starts at byte (32 * 18 + 16) * 4 = 2368.
    const std::size_t centre = (static_cast<std::size_t>(pixmap.width) * (pixmap.width / 2 + pixmap.width / 16) + pixmap.width / 2) * 4;
    EXPECT_EQ(pixmap.pixels[centre + 3], 255) << pixmap.width;  // the star's body is opaque
    EXPECT_GT(pixmap.pixels[centre], 0xe0) << pixmap.width;      // and light
    EXPECT_EQ(pixmap.pixels[3], 0) << pixmap.width;              // the corner is empty
  }
  // The sizes 16, 22, 24, 32 and 48 and their doubles; 32 and 48 are also the doubles of 16 and
  // 24, so they stand here once.
  for (int wanted : {16, 22, 24, 32, 48, 44, 64, 96}) {
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), wanted), sizes.end()) << wanted;
  }
  // Relies on the first pixmap being 16 wide: pixel (8, 8) starts at byte (8 * 16 + 8) * 4 = 544,
  // and its red byte must be low for the dark tone.
  EXPECT_LT(panel_pixmaps(IconTone::dark).front().pixels[(8 * 16 + 8) * 4], 0x40);
}

// Closing must not destroy a window or end the app, since the status item goes on using them. The
// popover is hidden on either reason, after its page has been prepared; Preferences ignores
// Escape, which its own page handles.
TEST(Dismissal, WindowsAskedToGoAreHiddenNeverClosed) {
  struct Case {
    const char* name;
    std::string_view label;
    Dismissal why;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"popover, window manager's close", popover_label, Dismissal::close_request, {prepare, "hide main"}},
      {"popover, Escape", popover_label, Dismissal::escape, {prepare, "hide main"}},
      {"Preferences, window manager's close", preferences_label, Dismissal::close_request, {"hide preferences"}},
      {"Preferences, Escape stays with its page", preferences_label, Dismissal::escape, {}},
  };
  for (const auto& c : cases) {
    FakeHost host;
    // Both windows exist in every case, so the count below also catches the wrong one being
    // removed.
    ASSERT_TRUE(host.create_window(popover_window_spec(embedded_config())));
    ASSERT_TRUE(host.create_window(preferences_window_spec(embedded_config())));
    (void)host.show(popover_label);
    host.calls.clear();
    dismiss_window(host, c.label, c.why);
    EXPECT_EQ(host.calls, c.calls) << c.name;
    EXPECT_EQ(host.window_labels().size(), 2u) << c.name;
    // No exit code means that nothing has asked the app to quit.
    EXPECT_FALSE(host.quit_code) << c.name;
  }
}

// A claim that yields true makes this process the one instance, false means another holds the
// place, and an error means that it can't be told, in which case the app starts anyway. After a
// failed request to the holder, the claim is tried once more before giving up.
TEST(OneInstance, ASecondStartAsksTheFirstAndEnds) {
  struct Case {
    const char* name;
    std::vector<Result<bool>> claims;  // answers to successive claims
    Status asked;
    // Empty means go on and start; a number means end with that status.
    std::optional<int> exit_status;
    bool message;
  };
  const Case cases[] = {
      {"first start", {true}, ok(), std::nullopt, false},
      {"no session bus: starts alone", {fail("no bus")}, ok(), std::nullopt, false},
      {"second start: the first shows, this one ends with 0", {false}, ok(), 0, false},
      {"the holder ended meanwhile: this one starts", {false, true}, fail("no reply"), std::nullopt, false},
      {"the holder hangs: this one ends with 1 and says why", {false, false}, fail("no reply"), 1, true},
  };
  for (const auto& c : cases) {
    std::size_t next = 0;
    int asks = 0;
    const StartVerdict verdict = settle_instance({
        .claim = [&] { return c.claims.at(next++); },
        .ask_running_to_show =
            [&] {
              ++asks;
              return c.asked;
            },
        .wait_for_release = [] {},
    });
    EXPECT_EQ(verdict.exit_status, c.exit_status) << c.name;
    EXPECT_EQ(!verdict.message.empty(), c.message) << c.name;
    // Together with at(), this fixes the number of claims exactly: a verdict reached too early
    // leaves answers unused.
    EXPECT_EQ(next, c.claims.size()) << c.name;
    if (c.message) {
      EXPECT_NE(verdict.message.find("no reply"), std::string::npos) << c.name;
    }
  }
}

// The menu as the app wires it: the page-facing rows go through events.
TEST(AppShellTray, MenuRowsReachThePagesThroughEvents) {
  auto context = build_context();
  ASSERT_TRUE(context);
  FakeHost host;
  AppShell shell(host, *context, SetupSteps{});
  // run() returns at once on the fake host, but the shell stays in scope because the menu rows
  // chosen below call back into it.
  ASSERT_EQ(shell.run(), 0);
  host.calls.clear();

  ASSERT_TRUE(host.choose_menu_row("Refresh All"));
  // The row does no refreshing of its own here; it sends the popover's page an event, marked as
  // coming from the native side.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"script main " + event_script("startups-changed", nlohmann::json::object(), "native")}));

  host.calls.clear();
  ASSERT_TRUE(host.choose_menu_row("Check for Updates…"));
  ASSERT_FALSE(host.calls.empty());
  // The Preferences window does not exist yet, so the row has to create it before the event can be
  // sent. Just the first and last entries are checked, leaving the steps between them free.
  EXPECT_EQ(host.calls.front(), "create preferences");
  EXPECT_EQ(host.calls.back(), "script preferences " + event_script("check-for-updates", nlohmann::json::object(), "native"));

  // "Hide Figures" asks the popover page for the state opposite to the last figure's.
  struct HideCase {
    std::optional<bool> figure_hidden;  // none: no figure sent yet
    bool asked;
  };
  // The case without a figure has to come first: the host is shared, and a figure set in one round
  // is still there in the next. With none sent yet, the figures count as shown, so the row asks to
  // hide them.
  for (const HideCase& c : {HideCase{std::nullopt, true}, HideCase{false, true}, HideCase{true, false}}) {
    if (c.figure_hidden) {
      platform::StatusFigure figure;
      figure.figures_hidden = *c.figure_hidden;
      ASSERT_TRUE(host.set_status_figure(figure));
    }
    host.calls.clear();
    ASSERT_TRUE(host.choose_menu_row("Hide Figures"));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"script main " + event_script("hide-figures-requested", c.asked, "native")}));
  }

  ASSERT_TRUE(host.choose_menu_row("Quit Vantly"));
  EXPECT_FALSE(host.quit_code);  // after the menu's own answer
  // Runs the work that the quit row put off; only then is the exit code set.
  host.run_posted();
  EXPECT_EQ(host.quit_code, 0);
}

}  // namespace
}  // namespace vantly
