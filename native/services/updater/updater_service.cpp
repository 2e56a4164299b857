/*
 * Keeps the offers made to each window and carries them from check through download to install.
 * check stores an offer under a new rid, download attaches the verified archive to it, and install
 * consumes it. handles_mutex_ guards the table and is held only for short lookups and changes,
 * never during network or disk work. install_mutex_ lets one installation run at a time.
 */
#include "services/updater/updater_service.h"

namespace vantly::updater {

namespace {
constexpr std::string_view kUnknownHandle = "the update is no longer available; check for updates again";
constexpr std::string_view kNotDownloaded = "the update has not been downloaded";
}  // namespace

UpdaterService::UpdaterService(UpdaterSettings settings, std::filesystem::path executable, InstallHooks hooks,
                               InstallLimits limits)
    : settings_(std::move(settings)), executable_(std::move(executable)), hooks_(std::move(hooks)), limits_(limits) {}

Result<nlohmann::json> UpdaterService::check(const std::string& window) {
  auto offer = check_for_update(settings_);
  if (!offer) return offer.failure();
  // Without an offer the window's earlier handles stay valid, as they do when the check fails.
  if (!offer->has_value()) return nlohmann::json(nullptr);
  nlohmann::json page = offer_json(**offer);
  std::lock_guard lock(handles_mutex_);
  // A new check replaces the window's older offers and their bytes.
  std::erase_if(handles_, [&](const auto& entry) { return entry.second.window == window; });
  // Ids count up and are not reused, so a rid from before a new check is not found rather than
  // naming another offer.
  std::uint64_t rid = next_rid_++;
  handles_.emplace(rid, Handle{window, std::move(**offer), nullptr});
  page["rid"] = rid;
  return page;
}

Result<UpdateOffer> UpdaterService::offer_of(const std::string& window, std::uint64_t rid) {
  std::lock_guard lock(handles_mutex_);
  auto found = handles_.find(rid);
  if (found == handles_.end() || found->second.window != window) return fail(std::string(kUnknownHandle));
  // Returned as a copy, so the download can use it after the lock is released.
  return found->second.offer;
}

Status UpdaterService::download(const std::string& window, std::uint64_t rid, const EventSink& on_event) {
  auto offer = offer_of(window, rid);
  if (!offer) return offer.failure();
  auto archive = download_update(settings_, *offer, on_event);
  if (!archive) return archive.failure();
  std::lock_guard lock(handles_mutex_);
  // Looked up again because a new check may have removed the handle during the download; the fresh
  // archive is then dropped.
  auto found = handles_.find(rid);
  if (found == handles_.end()) return fail(std::string(kUnknownHandle));
  found->second.archive = std::make_shared<const std::string>(std::move(*archive));
  return ok();
}

Status UpdaterService::install(const std::string& window, std::uint64_t rid) {
  std::shared_ptr<const std::string> archive;
  {
    std::lock_guard lock(handles_mutex_);
    auto found = handles_.find(rid);
    if (found == handles_.end() || found->second.window != window) return fail(std::string(kUnknownHandle));
    if (!found->second.archive) return fail(std::string(kNotDownloaded));
    // Sharing the bytes keeps them alive if a check erases the handle while the installation runs.
    archive = found->second.archive;
  }
  // Taken after handles_mutex_ is released. Code holding handles_mutex_ must not wait for this
  // one, since the order below is the reverse.
  std::lock_guard install_lock(install_mutex_);
  auto installed =
      install_bundle(*archive, executable_, settings_.platform.layout, settings_.bundle_marker, limits_, hooks_);
  if (installed) {
    std::lock_guard lock(handles_mutex_);
    // Only a successful install drops the offer. After a failure the archive stays, and install
    // can be tried again without a download.
    handles_.erase(rid);
  }
  return installed;
}

Status UpdaterService::download_and_install(const std::string& window, std::uint64_t rid, const EventSink& on_event) {
  // An app that no update may replace downloads nothing.
  if (auto installable = check_installable(executable_, settings_.platform.layout, settings_.bundle_marker);
      !installable) {
    return installable;
  }
  if (auto downloaded = download(window, rid, on_event); !downloaded) return downloaded;
  return install(window, rid);
}

}  // namespace vantly::updater
