/*
 * Parses, orders and writes semantic versions. parse_semver cuts the build metadata and then the
 * pre-release off the text, checks their identifiers, and requires exactly three numbers in what
 * is left. The comparison walks the same fields from major down to build metadata and stops at the
 * first difference. text() joins the fields back with the separators that parsing removed.
 * Malformed input comes back as a failed Result that quotes the offending part where it can.
 */
#include "services/updater/semver.h"

#include <algorithm>
#include <charconv>

namespace vantly::updater {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Empty parts are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty part. The
// callers rely on this to reject stray separators. The views point into `text`, which must outlive
// them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

Result<std::uint64_t> parse_number(std::string_view text, std::string_view what) {
  if (!all_digits(text)) return fail("invalid " + std::string(what) + " version number \"" + std::string(text) + "\"");
  if (text.size() > 1 && text[0] == '0') {
    return fail("invalid leading zero in " + std::string(what) + " version number \"" + std::string(text) + "\"");
  }
  std::uint64_t value = 0;
  // The text is known to be digits only, so the one error left is a value above
  // 18446744073709551615.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return fail("value of " + std::string(what) + " version number exceeds u64::MAX");
  return value;
}

// Numbers compare by value (leading zeros aside, which build metadata may
// carry) and rank below words; words compare byte by byte.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  bool a_number = all_digits(a), b_number = all_digits(b);
  if (a_number && b_number) {
    auto strip = [](std::string_view s) {
      while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
      return s;
    };
    auto sa = strip(a), sb = strip(b);
    // Without leading zeros the longer number is the larger, and numbers of equal length order
    // like text. Nothing is converted, so identifiers too long for 64 bits compare correctly: "10"
    // is above "9" by length alone.
    if (sa.size() != sb.size()) return sa.size() <=> sb.size();
    if (auto c = sa.compare(sb); c != 0) return c <=> 0;
    // Equal values are told apart by their zeros, "7" below "007", so that only identical
    // identifiers compare equal.
    return a.size() <=> b.size();
  }
  if (a_number != b_number) return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  // When the shared identifiers are equal the longer list ranks higher: rc.1 is above rc.
  return a.size() <=> b.size();
}

Result<std::vector<std::string>> parse_identifiers(std::string_view text, bool pre_release) {
  std::vector<std::string> identifiers;
  for (auto part : split(text, '.')) {
    const char* what = pre_release ? "pre-release" : "build metadata";
    if (!is_identifier(part)) return fail("invalid " + std::string(what) + " identifier \"" + std::string(part) + "\"");
    // Only purely numeric pre-release identifiers are held to this: "01" is refused, while "0" and
    // "01a" pass.
    if (pre_release && part.size() > 1 && part[0] == '0' && all_digits(part)) {
      return fail("invalid leading zero in pre-release identifier \"" + std::string(part) + "\"");
    }
    identifiers.emplace_back(part);
  }
  return identifiers;
}

std::string join(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) {
    if (!text.empty()) text += '.';
    text += part;
  }
  return text;
}

}  // namespace

std::string SemVer::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + join(pre_release);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // This has to come before the list comparison, which would rank an empty list lowest and so put
  // 1.2.3 below 1.2.3-rc.1.
  if (pre_release.empty() != other.pre_release.empty()) {
    return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compare_identifiers(pre_release, other.pre_release); c != 0) return c;
  // Build metadata takes part in the order, so 1.2.3+10 is above 1.2.3+9, and equality needs
  // matching metadata too.
  return compare_identifiers(build, other.build);
}

std::string_view without_v_prefix(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return text;
}

Result<SemVer> parse_semver(std::string_view text) {
  if (text.empty()) return fail("empty string, expected a semver version");
  SemVer version;
  std::string_view rest = text;
  // The build metadata goes first because it may contain "-". In "1.2.3+a-b" a search for the dash
  // first would take "b" for a pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    auto build = parse_identifiers(rest.substr(plus + 1), false);
    if (!build) return build.failure();
    version.build = std::move(*build);
    rest = rest.substr(0, plus);
  }
  // Only the first dash separates, so "1.2.3-rc-1" has the single pre-release identifier "rc-1".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    auto pre = parse_identifiers(rest.substr(dash + 1), true);
    if (!pre) return pre.failure();
    version.pre_release = std::move(*pre);
    rest = rest.substr(0, dash);
  }
  auto numbers = split(rest, '.');
  if (numbers.size() != 3) return fail("expected major.minor.patch, found \"" + std::string(text) + "\"");
  auto major = parse_number(numbers[0], "major");
  if (!major) return major.failure();
  auto minor = parse_number(numbers[1], "minor");
  if (!minor) return minor.failure();
  auto patch = parse_number(numbers[2], "patch");
  if (!patch) return patch.failure();
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace vantly::updater
