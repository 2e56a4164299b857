#pragma once
#include "shell/layer.h"
// The updater's configuration is checked when the updater is registered at
// start-up: an unusable endpoint or public key stops the app there rather than
// at the first update check.
#include "platform/result.h"
#include "config/app_config.h"

namespace vantly {

// Accepts an https endpoint with a host, and a public key that is the Base64
// of a two-line minisign public-key file holding an Ed25519 key record.
Status check_updater_settings(const AppConfig& config);

}  // namespace vantly
