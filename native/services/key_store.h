#pragma once
// Where the Revlyst API key lives: one secret per account name, all under the
// application's identifier. Two implementations of one seam: the macOS
// `security` tool and the Linux secret service (libsecret).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vantly {

// The account of the unscoped entry; scoped entries append "::" and the scope.
inline constexpr std::string_view kApiKeyAccount = "revlyst_api_key";

// The account name for an optional scope: surrounding whitespace is ignored
// and an empty scope selects the unscoped entry.
std::string scoped_secure_api_key_account(std::optional<std::string_view> scope);

class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // The stored value; none when the item is absent or its data is blank.
  virtual Result<std::optional<std::string>> load_secure_value(std::string_view account) = 0;
  // Creates the item or replaces its data with `value`, exactly as given.
  virtual Status store_secure_value(std::string_view account, std::string_view value) = 0;
  // Removes the item; succeeds when there is none.
  virtual Status clear_secure_value(std::string_view account) = 0;
};

// macOS: the `security` tool, found through the search path. The value being
// stored reaches the tool on standard input, never in its argument list.
std::unique_ptr<KeyStore> make_security_tool_key_store(std::string service);

// Linux: the desktop's secret service through libsecret, items carrying the
// attributes service and account.
std::unique_ptr<KeyStore> make_secret_service_key_store(std::string service);

}  // namespace vantly
