#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_config.h"

namespace vantly {

// The content security policy both pages are served with, built from the
// configured hosts: eight directives joined by "; ".
std::string content_security_policy(const AppConfig& config);

// Whether the policy's img-src admits `url` from the network: https on the
// brand-icon CDN's host and port, or on any subdomain of the Revlyst domain
// at the default port.
bool picture_policy_allows(const AppConfig& config, std::string_view url);

// The hosts the configuration names (Revlyst's API and site, the icon CDN,
// the backend, the update endpoint), as `http::url_target` writes them.
std::vector<std::string> configured_hosts(const AppConfig& config);

}  // namespace vantly
