#include "shell/preferences_window.h"

#include <gtest/gtest.h>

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
  host.failures["create_window"] = "no display";
  open_preferences(host, embedded_config(), [](Host&, std::string_view) { FAIL() << "no window, no accent"; });
  EXPECT_FALSE(host.has_window("preferences"));
  EXPECT_TRUE(host.calls.empty());
}

TEST(PreferencesWindow, IsResizableDownTo820By750AndNotMaximizable) {
  const WindowSpec spec = preferences_window_spec(embedded_config());
  EXPECT_EQ(spec.size, (Size{820, 750}));
  EXPECT_EQ(spec.min_size, (Size{820, 750}));
  EXPECT_TRUE(spec.resizable);
  EXPECT_FALSE(spec.maximizable);
  EXPECT_FALSE(spec.decorations);
  EXPECT_TRUE(spec.transparent);
  EXPECT_TRUE(spec.visible);
}

}  // namespace
}  // namespace vantly
