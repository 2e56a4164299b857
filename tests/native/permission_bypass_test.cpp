// Addresses crafted to slip past the HTTP client's and the opener's scopes:
// scheme spelling, leading whitespace, missing slashes, schemes that run code
// or read local files. Each must be refused whatever window asks.
#include <gtest/gtest.h>

#include <string>

#include "shell/permissions.h"

namespace vantly {
namespace {

// A row has no window and no embedded flag because the test supplies both. The target is a
// std::string owned by the array, so the view passed to check_permission stays valid for the whole
// loop.
struct Case {
  std::string_view command;
  std::string target;
  bool admitted;
};

TEST(PermissionBypass, CraftedAddressesStayOutsideTheScopes) {
  constexpr std::string_view fetch = "plugin:http|fetch";
  constexpr std::string_view open = "plugin:opener|open_url";
  // Targets are judged exactly as given, so a leading space or newline is enough for a refusal.
  // The row with four backslashes holds two at run time, standing where "//" belongs. The last row
  // of each command is an empty target, which is present but matches no scheme.
  const Case cases[] = {
      {fetch, "https://api.revlyst.com/api/v1/startups/a", true},
      {fetch, "hTtPs://api.revlyst.com/", true},
      {fetch, "http://api.revlyst.com/", false},
      {fetch, "HTTP://api.revlyst.com/", false},
      {fetch, " https://api.revlyst.com/", false},
      {fetch, "\nhttps://api.revlyst.com/", false},
      {fetch, "https:/api.revlyst.com/", false},
      {fetch, "https:\\\\api.revlyst.com\\", false},
      {fetch, "https:api.revlyst.com", false},
      {fetch, "file:///etc/passwd", false},
      {fetch, "ftp://files.example/", false},
      {fetch, "ws://api.revlyst.com/", false},
      {fetch, "data:,secret", false},
      {fetch, "blob:https://api.revlyst.com/1", false},
      {fetch, "", false},
      {open, "https://revlyst.com/", true},
      {open, "mailto:support@vantly.app", true},
      {open, "javascript:alert(1)", false},
      {open, "JavaScript:alert(1)", false},
      {open, " javascript:alert(1)", false},
      {open, "\tjavascript:alert(1)", false},
      {open, "java\nscript:alert(1)", false},
      {open, "vbscript:msgbox(1)", false},
      {open, "data:text/html,<script>alert(1)</script>", false},
      {open, "file:///etc/passwd", false},
      {open, "FILE:/etc/passwd", false},
      {open, "smb://host/share", false},
      {open, "ssh://host", false},
      {open, "http:evil.example", false},
      {open, "https:/evil.example", false},
      {open, "/etc/passwd", false},
      {open, "", false},
  };
  // The scopes belong to the command and not to the window, so the 32 rows are run for both
  // labels, 64 checks in all.
  for (const char* window : {"main", "preferences"}) {
    for (const auto& c : cases) {
      auto result = check_permission({c.command, window, true, std::string_view(c.target)});
      EXPECT_EQ(result.ok(), c.admitted) << c.command << " on " << window << ": \"" << c.target << "\"";
    }
  }
}

}  // namespace
}  // namespace vantly
