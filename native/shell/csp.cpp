#include "shell/csp.h"

#include <optional>
#include <vector>

#include "services/http_client.h"

namespace vantly {

namespace {

std::string host_only(const std::string& authority) {
  auto colon = authority.rfind(':');
  if (colon != std::string::npos && authority.find(']') == std::string::npos) return authority.substr(0, colon);
  return authority;
}

// "happy-cat-123.convex.cloud" -> "convex.cloud": the deployment's own label
// is dropped so that any deployment of the same cloud is covered.
std::string parent_domain(const std::string& host) {
  auto dot = host.find('.');
  if (dot == std::string::npos) return host;
  return host.substr(dot + 1);
}

std::string without_www(const std::string& host) { return host.rfind("www.", 0) == 0 ? host.substr(4) : host; }

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::string revlyst_domain_of(const AppConfig& config) {
  return without_www(host_only(url_authority(config.revlyst_site_url)));
}

// Where a configured URL points; its path may hold placeholders a URL parser refuses.
std::optional<http::UrlTarget> configured_target(const std::string& url) {
  const std::string authority = url_authority(url);
  if (authority.empty()) return std::nullopt;
  return http::url_target(url.substr(0, url.find("://")) + "://" + authority + "/");
}

}  // namespace

bool picture_policy_allows(const AppConfig& config, std::string_view url) {
  const auto target = http::url_target(url);
  if (!target || target->scheme != "https") return false;
  if (const auto cdn = configured_target(config.brand_icon_cdn)) {
    if (cdn->scheme == "https" && target->host == cdn->host && target->port == cdn->port) return true;
  }
  const std::string domain = revlyst_domain_of(config);
  const std::string suffix = "." + domain;
  return !domain.empty() && target->port == 443 && target->host.size() > suffix.size() &&
         target->host.ends_with(suffix);
}

std::vector<std::string> configured_hosts(const AppConfig& config) {
  std::vector<std::string> hosts;
  for (const std::string* url : {&config.revlyst_api_base_url, &config.revlyst_site_url, &config.brand_icon_cdn,
                                 &config.convex_url, &config.updater_endpoint}) {
    if (auto target = configured_target(*url)) hosts.push_back(target->host);
  }
  return hosts;
}

std::string content_security_policy(const AppConfig& config) {
  const std::string revlyst_domain = revlyst_domain_of(config);
  const std::string api_host = url_authority(config.revlyst_api_base_url);
  const std::string icon_host = url_authority(config.brand_icon_cdn);

  std::vector<std::string> img{"img-src", "'self'", "blob:"};
  if (!icon_host.empty()) img.push_back("https://" + icon_host);
  if (!revlyst_domain.empty()) img.push_back("https://*." + revlyst_domain);
  img.push_back("data:");

  std::vector<std::string> connect{"connect-src", "'self'"};
  if (!api_host.empty()) connect.push_back("https://" + api_host);
  const std::string convex_host = host_only(url_authority(config.convex_url));
  if (!convex_host.empty()) {
    const std::string cloud = parent_domain(convex_host);
    std::string site = cloud;
    if (site.size() > 6 && site.substr(site.size() - 6) == ".cloud") site = site.substr(0, site.size() - 6) + ".site";
    connect.push_back("https://*." + cloud);
    connect.push_back("https://*." + site);
    connect.push_back("wss://*." + cloud);
  }

  // The pages have no <base>, no forms and no plugins: none of the three may
  // be used to send the page, or what a user typed, somewhere else.
  return join({"default-src 'self'", join(img, " "), join(connect, " "), "style-src 'self' 'unsafe-inline'",
               "script-src 'self' 'unsafe-inline'", "base-uri 'none'", "form-action 'none'", "object-src 'none'"},
              "; ");
}

}  // namespace vantly
