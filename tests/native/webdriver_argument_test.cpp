#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/app_config.h"

namespace vantly {
namespace {

// A release build must not become drivable by whoever can start it with an
// argument: only builds with automation compiled in read --automation.
TEST(WebDriverArgument, OnlyAutomationBuildsStartedWithItAcceptSessions) {
  struct Case {
    const char* name;
    bool automation;
    std::vector<std::string> args;
    bool accepted;
  };
  const Case cases[] = {
      {"release build given the argument", false, {"--automation"}, false},
      {"release build given it among others", false, {"--verbose", "--automation"}, false},
      {"automation build given the argument", true, {"--automation"}, true},
      {"automation build given it among others", true, {"--verbose", "--automation"}, true},
      {"automation build started plainly", true, {}, false},
      {"automation build given a look-alike", true, {"--automation=1", "automation"}, false},
  };
  for (const auto& c : cases) {
    AppConfig config = embedded_config();
    config.automation = c.automation;
    EXPECT_EQ(accepts_webdriver(config, c.args), c.accepted) << c.name;
  }
}

}  // namespace
}  // namespace vantly
