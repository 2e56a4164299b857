/*
 * Checks what is derived from the hosts in an AppConfig: the page's content security policy, the
 * decision whether a picture URL may be fetched, and the list of configured hosts. The tests start
 * from test_config() and change single fields to see which sources appear, vanish or are
 * normalized. One test holds the policy text and the picture decision against each other, since
 * both must admit the same hosts.
 */
#include "shell/csp.h"

#include <gtest/gtest.h>

#include "services/page_fetches.h"

namespace vantly {
namespace {

// Each field has a host of its own, so a host in a result can be traced to its field. The API's
// port shows where ports are kept and where they are dropped.
AppConfig test_config() {
  AppConfig c;
  c.revlyst_api_base_url = "https://api.revlyst.test:8443";
  c.revlyst_site_url = "https://www.revlyst.test";
  c.brand_icon_cdn = "https://cdn.icons.test";
  c.convex_url = "https://happy-cat-123.convex.cloud";
  return c;
}

TEST(ContentSecurityPolicy, BuiltFromTheConfiguredHosts) {
  EXPECT_EQ(content_security_policy(test_config()),
            "default-src 'self'; "
            "img-src 'self' blob: https://cdn.icons.test https://*.revlyst.test data:; "
            "connect-src 'self' https://api.revlyst.test:8443 https://*.convex.cloud https://*.convex.site "
            "wss://*.convex.cloud; "
            "style-src 'self' 'unsafe-inline'; "
            "script-src 'self' 'unsafe-inline'; "
            "base-uri 'none'; form-action 'none'; object-src 'none'");
}

TEST(ContentSecurityPolicy, NoBackendSourcesWithoutADeployment) {
  AppConfig c = test_config();
  // An empty URL removes all three backend sources from connect-src and leaves the other
  // directives as they were.
  c.convex_url = "";
  EXPECT_EQ(content_security_policy(c),
            "default-src 'self'; "
            "img-src 'self' blob: https://cdn.icons.test https://*.revlyst.test data:; "
            "connect-src 'self' https://api.revlyst.test:8443; "
            "style-src 'self' 'unsafe-inline'; "
            "script-src 'self' 'unsafe-inline'; "
            "base-uri 'none'; form-action 'none'; object-src 'none'");
}

TEST(PicturePolicy, AdmitsTheImageSourcesHostsOnly) {
  // The scheme, the whole host and the port must match. Case does not matter and :443 equals no
  // port, but :8443 is refused. The wildcard needs at least one label in front, so revlyst.test
  // itself is refused. Text before an @ is user info, which makes evil.test the host there.
  const std::pair<const char*, bool> cases[] = {
      {"https://cdn.icons.test/react", true},
      {"https://CDN.Icons.test/react/61DAFB", true},
      {"https://cdn.icons.test:443/x", true},
      {"https://icons.revlyst.test/quill.png", true},
      {"https://a.b.revlyst.test/x.png", true},
      {"https://cdn.icons.test:8443/x", false},
      {"http://cdn.icons.test/x", false},
      {"https://revlyst.test/x.png", false},
      {"https://icons.revlyst.test:8443/x.png", false},
      {"https://evilrevlyst.test/x.png", false},
      {"https://revlyst.test.evil.test/x.png", false},
      {"https://cdn.icons.test@evil.test/x.png", false},
      {"https://evil.test/?cdn.icons.test", false},
      {"https://10.0.0.1/cdn.icons.test", false},
      {"javascript:alert(1)", false},
      {"not a url", false},
  };
  for (const auto& [url, admitted] : cases) EXPECT_EQ(picture_policy_allows(test_config(), url), admitted) << url;
}

// The page's img-src and the fetches' policy come from one list of hosts:
// a CDN the policy refuses is not in the img-src either.
TEST(PicturePolicy, ImageSourcesFollowThePolicy) {
  struct Case {
    const char* cdn;
    const char* site;
    const char* sources;
  };
  // The first row keeps an unusual port and lowers the case, the second drops the default port and
  // adds nothing for an empty site, and the third drops a CDN that is not https.
  const Case cases[] = {
      {"https://CDN.Icons.test:8443", "https://revlyst.test", "https://cdn.icons.test:8443 https://*.revlyst.test"},
      {"https://cdn.icons.test:443", "", "https://cdn.icons.test"},
      {"http://cdn.icons.test", "https://www.revlyst.test", "https://*.revlyst.test"},
  };
  for (const auto& c : cases) {
    AppConfig config = test_config();
    config.brand_icon_cdn = c.cdn;
    config.revlyst_site_url = c.site;
    // The fixed text on both sides pins the list, so one source too many fails as well.
    const std::string img = "img-src 'self' blob: " + std::string(c.sources) + " data:;";
    EXPECT_NE(content_security_policy(config).find(img), std::string::npos) << c.cdn << " " << c.site;
    EXPECT_EQ(picture_policy_allows(config, std::string(c.cdn) + "/x.png"), std::string(c.cdn).starts_with("https"))
        << c.cdn;
  }
}

TEST(PicturePolicy, ConfiguredHostsAreTheConfigurationsOwn) {
  AppConfig c = test_config();
  c.updater_endpoint = "https://updates.vantly.test/update/{{target}}/{{arch}}/{{current_version}}";
  // Bare host names in this order, without scheme or port: 8443 is gone. The site stays www here,
  // without the wildcard, and the placeholders in the updater's path do not disturb its host.
  EXPECT_EQ(configured_hosts(c), (std::vector<std::string>{"api.revlyst.test", "www.revlyst.test", "cdn.icons.test",
                                                             "happy-cat-123.convex.cloud", "updates.vantly.test"}));
}

}  // namespace
}  // namespace vantly
