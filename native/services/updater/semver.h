#pragma once
// Semantic versions as release manifests and the running app write them.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace vantly::updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build;

  // "1.2.3-rc.1+build.5"
  std::string text() const;

  // Major, minor and patch numerically; then a version without a pre-release
  // above the same with one, pre-release identifiers pairwise (numbers
  // numerically and below words); then the build metadata likewise, with
  // none below some.
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

// Parses a strict semantic version; leading "v" characters are not part of it.
Result<SemVer> parse_semver(std::string_view text);

// Drops every leading "v", as release manifests may write "v1.2.3".
std::string_view without_v_prefix(std::string_view text);

}  // namespace vantly::updater
