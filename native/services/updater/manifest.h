#pragma once
// The release manifest the update endpoint answers with, and the choice of
// the download for this platform.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "services/updater/semver.h"

namespace vantly::updater {

struct ReleaseDownload {
  std::string url;
  std::string signature;  // Base64 of a minisign signature file
};

struct ReleaseManifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339, checked
  // Present when the manifest has "platforms"; it then wins over "url".
  std::optional<std::map<std::string, ReleaseDownload>> platforms;
  std::optional<ReleaseDownload> everywhere;  // the top-level "url" and "signature"
};

inline constexpr std::string_view kUrlNotSet = "the `url` field was not set on the updater response";
inline constexpr std::string_view kSignatureNotSet = "the `signature` field was not set on the updater response";
inline constexpr std::string_view kInvalidPubDate = "invalid value for `pub_date`: ";

// Decodes a manifest; the error text says which member is wrong and why.
Result<ReleaseManifest> decode_manifest(const nlohmann::json& json);

// The download for the first of `keys` the manifest has (or its top-level
// one); fails with "None of the fallback platforms ..." when it has none.
Result<ReleaseDownload> resolve_download(const ReleaseManifest& manifest, const std::vector<std::string>& keys);

// Checks a date-time in RFC 3339 form ("2026-12-16T08:00:00Z"); the error is the reason.
Status check_rfc3339(std::string_view text);

}  // namespace vantly::updater
