#pragma once
// The pages' `plugin:updater|*` calls and their "updater-download" events.
#include <memory>

#include "platform/host.h"
#include "services/updater/updater_service.h"
#include "shell/bridge.h"

namespace vantly::updater {

inline constexpr std::string_view kDownloadEvent = "updater-download";

// Adds check, download, install and download_and_install to the bridge; the
// work runs on the host's workers, answers and events go out on the main thread.
void add_updater_plugin(Bridge& bridge, platform::Host& host, std::shared_ptr<UpdaterService> service);

}  // namespace vantly::updater
