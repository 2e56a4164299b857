#include "shell/csp.h"

#include <string>
#include <vector>

#include "services/page_fetches.h"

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

// "https://host[:port]" as a source expression; the default port goes unsaid.
std::string https_source(const http::UrlTarget& target) {
  return "https://" + target.host + (target.port == 443 ? "" : ":" + std::to_string(target.port));
}

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string content_security_policy(const AppConfig& config) {
  const std::string api_host = url_authority(config.revlyst_api_base_url);
  // The same hosts the picture fetches are held to.
  const PictureSources pictures = picture_sources(config);

  std::vector<std::string> img{"img-src", "'self'", "blob:"};
  if (pictures.icon_cdn) img.push_back(https_source(*pictures.icon_cdn));
  if (!pictures.revlyst_domain.empty()) img.push_back("https://*." + pictures.revlyst_domain);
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
