#include "config/app_config.h"

#include <algorithm>

#include "config/app_version.h"
#include "vantly_config.h"

namespace vantly {

AppConfig embedded_config() {
  namespace c = build_config;
  return AppConfig{
      .product_name = std::string(c::product_name),
      .version = std::string(app_version()),
      .identifier = std::string(c::identifier),
      .description = std::string(c::description),
      .authors = std::string(c::authors),
      .revlyst_api_base_url = std::string(c::revlyst_api_base_url),
      .revlyst_site_url = std::string(c::revlyst_site_url),
      .api_key_prefix = std::string(c::api_key_prefix),
      .brand_icon_cdn = std::string(c::brand_icon_cdn),
      .convex_url = std::string(c::convex_url),
      .updater_endpoint = std::string(c::updater_endpoint),
      .updater_pubkey = std::string(c::updater_pubkey),
      .support_email = std::string(c::support_email),
      .extra_ca_file = std::string(c::extra_ca_file),
      .automation = c::automation,
  };
}

bool accepts_webdriver(const AppConfig& config, const std::vector<std::string>& args) {
  if (!config.automation) return false;
  return std::find(args.begin(), args.end(), webdriver_argument) != args.end();
}

std::string url_authority(const std::string& url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return "";
  auto start = scheme_end + 3;
  auto end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  auto at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  return authority;
}

}  // namespace vantly
