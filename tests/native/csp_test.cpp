#include "shell/csp.h"

#include <gtest/gtest.h>

namespace vantly {
namespace {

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
            "script-src 'self' 'unsafe-inline'");
}

TEST(ContentSecurityPolicy, NoBackendSourcesWithoutADeployment) {
  AppConfig c = test_config();
  c.convex_url = "";
  EXPECT_EQ(content_security_policy(c),
            "default-src 'self'; "
            "img-src 'self' blob: https://cdn.icons.test https://*.revlyst.test data:; "
            "connect-src 'self' https://api.revlyst.test:8443; "
            "style-src 'self' 'unsafe-inline'; "
            "script-src 'self' 'unsafe-inline'");
}

}  // namespace
}  // namespace vantly
