// The update manifest decoder: whatever the update endpoint answers, the
// decoder either refuses it with a message or yields a manifest whose version
// and downloads are well formed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/updater/manifest.h"
#include "services/updater/semver.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantly::updater;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The raw text as a version and as a release date, as they appear inside a manifest.
  if (auto version = parse_semver(input); version.ok()) {
    auto again = parse_semver(version->text());
    check(again.ok() && *again == *version);
  }
  (void)check_rfc3339(input);

  const auto json = nlohmann::json::parse(input, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return 0;
  auto manifest = decode_manifest(json);
  if (!manifest) {
    check(!manifest.error().empty());
    return 0;
  }
  auto again = parse_semver(manifest->version.text());
  check(again.ok() && *again == manifest->version);
  if (manifest->pub_date) check(check_rfc3339(*manifest->pub_date).ok());
  check(manifest->platforms.has_value() || manifest->everywhere.has_value());

  const std::vector<std::string> keys{"linux-x86_64-bundle", "linux-x86_64"};
  auto download = resolve_download(*manifest, keys);
  if (download) {
    check(!download->url.empty());
  } else {
    check(manifest->platforms.has_value());
  }
  return 0;
}
