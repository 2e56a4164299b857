#pragma once
// The build-time configuration as a value, so that tests can build the
// derived pieces (security policy, updater, key prefix) from a fixed one.
#include <string>
#include <vector>

namespace vantly {

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string authors;
  std::string revlyst_api_base_url;
  std::string revlyst_site_url;
  std::string api_key_prefix;
  std::string brand_icon_cdn;
  std::string convex_url;  // empty: the local backend
  std::string updater_endpoint;
  std::string updater_pubkey;
  std::string support_email;
  std::string extra_ca_file;  // empty outside test builds
  bool automation = false;
};

// The configuration compiled into this executable.
AppConfig embedded_config();

// Whether WebKitWebDriver sessions may drive this run: only builds with
// automation on honour --automation; every other build ignores its arguments.
inline constexpr const char* webdriver_argument = "--automation";
bool accepts_webdriver(const AppConfig& config, const std::vector<std::string>& args);

// "https://api.example.com:8443/x" -> "api.example.com:8443"; empty when the
// text is not an absolute URL.
std::string url_authority(const std::string& url);

}  // namespace vantly
