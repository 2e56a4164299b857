/*
 * Answers small system questions by running a tool or reading a file, and turns an accent colour
 * into a script for a page. Version lookups fall back to a plain system name when their source
 * yields nothing. For the colour, the shorter overload asks the host and passes an optional on to
 * the longer one, which formats the CSS text, wraps it in a script and has the host evaluate it.
 */
#include "services/system_queries.h"

#include <cmath>
#include <cstdio>
#include <fstream>

#include "services/command_line_tool.h"
#include "services/text.h"

namespace vantly {
namespace {

constexpr std::string_view kMacosName = "macOS";
constexpr std::string_view kFallbackSystemName = "Linux";

int color_byte(double component) {
  double scaled = component * 255.0;
  // NaN is caught before the cast, since converting NaN to int is undefined; 0.5 gives 127.5 and
  // so 127.
  if (std::isnan(scaled) || scaled <= 0) return 0;
  if (scaled >= 255.0) return 255;
  return static_cast<int>(scaled);  // truncates toward zero
}

// One os-release value: shell-style quoting with backslash escapes.
std::string unquote_os_release_value(std::string_view raw) {
  raw = trim_whitespace(raw);
  if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
    char quote = raw.front();
    raw = raw.substr(1, raw.size() - 2);
    // Single quotes keep backslashes as they are, as in a shell, so the escape loop is skipped.
    if (quote == '\'') return std::string(raw);
  }
  std::string value;
  for (size_t i = 0; i < raw.size(); ++i) {
    // The backslash is dropped and the character after it kept; a lone one at the end stays.
    if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
    value.push_back(raw[i]);
  }
  return value;
}

}  // namespace

std::string macos_version_from_sw_vers() {
  auto run = run_tool("sw_vers", {"-productVersion"});
  if (!run || run->out.empty()) return std::string(kMacosName);
  return std::string(kMacosName) + " " + run->out;
}

std::string os_release_pretty_name(const std::vector<std::filesystem::path>& files) {
  for (const auto& file : files) {
    std::ifstream in(file);
    if (!in) continue;
    std::string line;
    while (std::getline(in, line)) {
      constexpr std::string_view key = "PRETTY_NAME=";
      if (line.rfind(key, 0) != 0) continue;
      // An empty value does not end the search: a later PRETTY_NAME line in the same file may
      // still supply one.
      std::string value = decode_utf8_lossy(unquote_os_release_value(std::string_view(line).substr(key.size())));
      if (!value.empty()) return value;
    }
    // The first readable file decides, as os-release(5) asks.
    break;
  }
  return std::string(kFallbackSystemName);
}

std::string get_macos_version(Desktop desktop) {
  return desktop == Desktop::macos ? macos_version_from_sw_vers() : os_release_pretty_name();
}

std::string accent_color_css(std::optional<AccentRgb> color) {
  if (!color) return std::string(kDefaultAccentColor);
  char css[8];
  std::snprintf(css, sizeof css, "#%02x%02x%02x", color_byte(color->red), color_byte(color->green),
                color_byte(color->blue));
  return css;
}

std::string accent_color_script(std::string_view css_color) {
  return "document.documentElement.style.setProperty('--accent', '" + std::string(css_color) + "');";
}

void inject_accent_color(platform::Host& host, std::string_view label, std::optional<AccentRgb> color) {
  (void)host.evaluate_script(label, accent_color_script(accent_color_css(color)));
}

void inject_accent_color(platform::Host& host, std::string_view label) {
  auto rgb = host.accent_color();
  inject_accent_color(host, label, rgb ? std::optional<AccentRgb>(AccentRgb{(*rgb)[0], (*rgb)[1], (*rgb)[2]}) : std::nullopt);
}

}  // namespace vantly
