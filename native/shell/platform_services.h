#pragma once
#include "shell/layer.h"
// The composition root's choice of implementations for this platform: the
// one place that knows which desktop conventions, key store, login-item
// writer and update platform this executable was built for. Everything below
// takes them as values, so tests can hand in another choice.
#include <memory>
#include <string>

#include "config/app_config.h"
#include "platform/result.h"
#include "services/desktop.h"
#include "services/key_store.h"
#include "services/launch_at_login.h"

namespace vantly {

// What the shell hands on to the commands; a part left out makes the
// commands that need it fail.
struct PlatformServices {
  Desktop desktop = Desktop::xdg;
  // Where the API-key commands keep the key.
  std::shared_ptr<KeyStore> key_store;
  // The login item behind `plugin:autostart|*`.
  std::shared_ptr<const LaunchAtLogin> launch_at_login;
};

// The desktop conventions this executable follows.
Desktop this_desktop();

// A path naming the running executable, for launch at login to resolve;
// empty when the system does not say.
std::string running_executable_path();

// The key store of the platform this executable was built for.
std::unique_ptr<KeyStore> make_platform_key_store(const AppConfig& config);

// This platform's services for `config`; fails when the executable's path
// cannot be resolved.
Result<PlatformServices> make_platform_services(const AppConfig& config);

}  // namespace vantly
