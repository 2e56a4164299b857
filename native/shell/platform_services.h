#pragma once
#include "shell/layer.h"
// The composition root's choice of implementations for this platform: the
// one place that knows which key store, login-item writer and update
// platform this executable was built for.
#include <memory>

#include "config/app_config.h"
#include "services/key_store.h"

namespace vantly {

// The key store of the platform this executable was built for.
std::unique_ptr<KeyStore> make_platform_key_store(const AppConfig& config);

}  // namespace vantly
