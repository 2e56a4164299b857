#pragma once
// The updater as the pages drive it: a check hands out a numbered handle for
// its offer; download and install name that handle. Handles belong to the
// window that checked, and the downloaded bytes stay with the handle until
// the install.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "services/updater/bundle_install.h"
#include "services/updater/update_check.h"

namespace vantly::updater {

class UpdaterService {
 public:
  using EventSink = std::function<void(const DownloadEvent&)>;

  UpdaterService(UpdaterSettings settings, std::filesystem::path executable, InstallHooks hooks = {},
                 InstallLimits limits = {});

  // Null when there is nothing newer, else the offer with its handle "rid".
  Result<nlohmann::json> check(const std::string& window);
  // Downloads and verifies the offer's archive, keeping it for the install.
  Status download(const std::string& window, std::uint64_t rid, const EventSink& on_event);
  // Installs the archive downloaded for the offer.
  Status install(const std::string& window, std::uint64_t rid);
  Status download_and_install(const std::string& window, std::uint64_t rid, const EventSink& on_event);

 private:
  struct Handle {
    std::string window;
    UpdateOffer offer;
    std::shared_ptr<const std::string> archive;  // shared, so an install copies no bytes
  };

  Result<UpdateOffer> offer_of(const std::string& window, std::uint64_t rid);

  UpdaterSettings settings_;
  std::filesystem::path executable_;
  InstallHooks hooks_;
  InstallLimits limits_;
  std::mutex handles_mutex_;
  std::map<std::uint64_t, Handle> handles_;
  std::uint64_t next_rid_ = 1;
  std::mutex install_mutex_;  // one swap at a time
};

}  // namespace vantly::updater
