/*
 * Gathers the compiled-in configuration and asset table and derives the policy from that
 * configuration, refusing a table without "/index.html", the page lookup_asset falls back to.
 */
#include "shell/context.h"

#include <algorithm>

#include "shell/csp.h"

namespace vantly {

Result<AppContext> build_context() {
  AppContext context{embedded_config(), embedded_assets(), ""};
  context.csp = content_security_policy(context.config);
  const bool has_page = std::any_of(context.assets.begin(), context.assets.end(),
                                    [](const AssetEntry& e) { return e.key == "/index.html"; });
  if (!has_page) return fail("the embedded assets have no /index.html");
  return context;
}

}  // namespace vantly
