#pragma once
#include "shell/layer.h"
#include <string>

#include "config/app_config.h"

namespace vantly {

// The content security policy both pages are served with, built from the
// configured hosts: five directives joined by "; ".
std::string content_security_policy(const AppConfig& config);

}  // namespace vantly
