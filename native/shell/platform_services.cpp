#include "shell/platform_services.h"

namespace vantly {

std::unique_ptr<KeyStore> make_platform_key_store(const AppConfig& config) {
#ifdef __APPLE__
  return make_security_tool_key_store(config.identifier);
#else
  return make_secret_service_key_store(config.identifier);
#endif
}

}  // namespace vantly
