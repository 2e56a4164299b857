/*
 * Checks which updater endpoint and public key check_updater_settings accepts. Each case starts
 * from the embedded configuration, which must itself pass, and swaps in its own endpoint and key,
 * so a refusal can be traced to the one value that differs.
 */
#include "shell/updater_settings.h"

#include <gtest/gtest.h>

namespace vantly {
namespace {

TEST(UpdaterSettings, UnusableEndpointsAndKeysAreRefused) {
  const AppConfig good = embedded_config();
  // "untrusted comment: x\nAAAA" - a key record of 3 bytes, not 42.
  const std::string short_record = "dW50cnVzdGVkIGNvbW1lbnQ6IHgKQUFBQQo=";
  struct Case {
    const char* name;
    std::string endpoint;
    std::string pubkey;
    bool usable;
  };
  const Case cases[] = {
      {"the built-in configuration", good.updater_endpoint, good.updater_pubkey, true},
      {"plain http endpoint", "http://updates.example/update/{{target}}", good.updater_pubkey, false},
      {"endpoint without host", "https:///update", good.updater_pubkey, false},
      {"empty key", good.updater_endpoint, "", false},
      {"key not Base64", good.updater_endpoint, "not base64!", false},
      {"key record of the wrong size", good.updater_endpoint, short_record, false},
  };
  for (const auto& c : cases) {
    // A fresh copy per case keeps one row's bad value from leaking into the next; c.name tells
    // which row failed.
    AppConfig config = good;
    config.updater_endpoint = c.endpoint;
    config.updater_pubkey = c.pubkey;
    EXPECT_EQ(check_updater_settings(config).ok(), c.usable) << c.name;
  }
}

}  // namespace
}  // namespace vantly
