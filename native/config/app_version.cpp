/*
 * Passes on the version constant from the build's configuration header.
 */
#include "config/app_version.h"

#include "vantly_config.h"

namespace vantly {

std::string_view app_version() { return build_config::version; }

}  // namespace vantly
