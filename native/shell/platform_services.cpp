/*
 * Picks this build's desktop conventions, key store and login item at compile time: the macOS ones
 * under `__APPLE__`, the XDG ones otherwise.
 */
#include "shell/platform_services.h"

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace vantly {

Desktop this_desktop() {
#ifdef __APPLE__
  return Desktop::macos;
#else
  return Desktop::xdg;
#endif
}

std::string running_executable_path() {
#ifdef __APPLE__
  uint32_t size = 0;
  // With a null buffer this call only stores the needed size, terminator included, in `size`.
  _NSGetExecutablePath(nullptr, &size);
  std::string raw(size, '\0');
  if (_NSGetExecutablePath(raw.data(), &size) != 0) return {};
  // Drops the terminating null, which the string would otherwise count in its length.
  raw.resize(std::char_traits<char>::length(raw.c_str()));
  return raw;
#else
  return "/proc/self/exe";
#endif
}

std::unique_ptr<KeyStore> make_platform_key_store(const AppConfig& config) {
#ifdef __APPLE__
  return make_security_tool_key_store(config.identifier);
#else
  return make_secret_service_key_store(config.identifier);
#endif
}

Result<PlatformServices> make_platform_services(const AppConfig& config) {
  const Desktop desktop = this_desktop();
  auto login_item = make_launch_at_login(config, desktop, running_executable_path());
  // A failed login item ends this before the key store is made.
  if (!login_item) return login_item.failure();
  return PlatformServices{
      .desktop = desktop,
      .key_store = make_platform_key_store(config),
      .launch_at_login = std::make_shared<const LaunchAtLogin>(std::move(*login_item)),
  };
}

}  // namespace vantly
