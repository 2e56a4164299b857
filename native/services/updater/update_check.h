#pragma once
// Asking the update endpoint for a newer release, and downloading and
// verifying its archive.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "platform/result.h"
#include "services/http_client.h"
#include "services/updater/manifest.h"
#include "services/updater/semver.h"
#include "services/updater/update_platform.h"

namespace vantly::updater {

// The log target of the updater's records.
inline constexpr std::string_view kLogTarget = "vantly::updater";
// The User-Agent's product token: the update component's name.
inline constexpr std::string_view kUserAgentName = "vantly-updater";

inline constexpr std::string_view kNoReleaseJson = "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view kCheckFailedLog = "failed to check for updates: ";
inline constexpr std::string_view kBadStatusLog = "update endpoint did not respond with a successful status code";
inline constexpr std::string_view kNoContentLog = "update endpoint returned 204 No Content";
inline constexpr std::string_view kDeserializeLog = "failed to deserialize update response: ";
inline constexpr std::string_view kDownloadStatusFailure = "Download request failed with status: ";
inline constexpr std::string_view kDownloadCutOff = "The update download was cut off after ";

// An archive larger than this is refused while it downloads.
inline constexpr std::uint64_t kMaxArchiveBytes = 256ull * 1024 * 1024;

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a minisign public-key file
  std::string current_version;
  UpdatePlatform platform;
  BundleMarker bundle_marker;
  http::TlsSettings tls;
  std::uint64_t max_archive_bytes = kMaxArchiveBytes;
};

// The settings of `config`, for the update bundles of `desktop`.
UpdaterSettings updater_settings(const AppConfig& config, Desktop desktop);

// What a successful check offers: shown to the page except the download,
// which stays on the native side.
struct UpdateOffer {
  std::string current_version;
  SemVer version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  nlohmann::json raw_json;
  ReleaseDownload download;
};

// {currentVersion, version, date, body, rawJson} for the page.
nlohmann::json offer_json(const UpdateOffer& offer);

// An offer when the endpoint has a newer release for this platform; none
// when it has none; an error text when no usable answer came.
Result<std::optional<UpdateOffer>> check_for_update(const UpdaterSettings& settings);

struct DownloadEvent {
  enum class Kind { started, progress, finished } kind;
  std::optional<std::uint64_t> content_length;  // started
  std::uint64_t chunk_length = 0;               // progress
};

// {event, data} as the page's "updater-download" listener receives it.
nlohmann::json download_event_json(const DownloadEvent& event);

// Downloads the offer's archive, reporting events, and yields its bytes once
// their signature holds; nothing is kept when it does not.
Result<std::string> download_update(const UpdaterSettings& settings, const UpdateOffer& offer,
                                    const std::function<void(const DownloadEvent&)>& on_event);

// Checks `archive` against the configured key, the offer's signature and the
// offer's version, which the signature's trusted comment must name.
Status verify_archive(const UpdaterSettings& settings, const UpdateOffer& offer, std::string_view archive);

}  // namespace vantly::updater
