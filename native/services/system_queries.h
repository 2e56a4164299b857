#pragma once
// Small questions and effects the pages cannot reach from inside a web view:
// the system's version, the confirmation sound, the accent colour.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "services/desktop.h"

namespace vantly {

// "macOS 14.5" on macOS ("macOS" when unknown); on XDG desktops the system's
// own name for itself, e.g. "Debian GNU/Linux 12 (bookworm)".
std::string get_macos_version(Desktop desktop);

// "macOS " and what `sw_vers -productVersion` prints, or "macOS" alone when it
// prints nothing or cannot be started.
std::string macos_version_from_sw_vers();

// PRETTY_NAME of the first readable os-release file, "Linux" when none names one.
std::string os_release_pretty_name(const std::vector<std::filesystem::path>& files = {"/etc/os-release",
                                                                                      "/usr/lib/os-release"});

// Plays the system's short confirmation sound; never fails, returns at once.
void play_system_sound();

// An accent colour as the toolkit reports it, each component nominally 0..1.
struct AccentRgb {
  double red = 0;
  double green = 0;
  double blue = 0;
};

// The colour used when the system offers none.
inline constexpr std::string_view kDefaultAccentColor = "#eb6e00";

// "#rrggbb": each component times 255, truncated, NaN and negatives 0, at most 255.
std::string accent_color_css(std::optional<AccentRgb> color);

// The script that hands a page its accent colour.
std::string accent_color_script(std::string_view css_color);

// Hands a new window's page the desktop's accent colour as the host reads
// it (main thread), or the default when
// it has none. The shell calls it right after the window's backdrop is
// applied; a failure to hand it over is ignored.
void inject_accent_color(platform::Host& host, std::string_view label);
void inject_accent_color(platform::Host& host, std::string_view label, std::optional<AccentRgb> color);

}  // namespace vantly
