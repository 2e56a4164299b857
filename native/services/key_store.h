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

// The account of the unscoped entry; scoped entries append "::" and a hash
// of the scope.
inline constexpr std::string_view kApiKeyAccount = "revlyst_api_key";

// The account name for an optional scope: surrounding whitespace is ignored
// and an empty scope selects the unscoped entry. A scope carries the identity
// key, which must not be readable in an item's attributes or label, so the
// account holds the SHA-256 of the trimmed scope in hex instead.
std::string scoped_secure_api_key_account(std::optional<std::string_view> scope);

// The account earlier versions filed a scoped key under: the scope in clear.
std::string clear_scope_api_key_account(std::string_view scope);

// The scope the pages file the API key under for an identity:
// "<identity key>::<e-mail>", trimmed, the e-mail lower-cased; none when
// either is empty.
std::optional<std::string> api_key_scope(std::string_view identity_key, std::string_view email);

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

// The API key of a scope, as the commands read and write it. A key still
// under the clear account of an earlier version is moved to the hashed one
// when read, and leaves with every store or clear of its scope.
Result<std::optional<std::string>> load_api_key(KeyStore& keys, std::optional<std::string_view> scope);
Status store_api_key(KeyStore& keys, std::string_view api_key, std::optional<std::string_view> scope);
Status clear_api_key(KeyStore& keys, std::optional<std::string_view> scope);

// Moves the key of scope `from` to scope `to`, unless `to` holds a key of its
// own (then both stay). True when a key was moved.
Result<bool> move_api_key(KeyStore& keys, std::string_view from, std::string_view to);

// macOS: the `security` tool, found through the search path. The value being
// stored reaches the tool on standard input, never in its argument list.
std::unique_ptr<KeyStore> make_security_tool_key_store(std::string service);

// Linux: the desktop's secret service through libsecret, items carrying the
// attributes service and account.
std::unique_ptr<KeyStore> make_secret_service_key_store(std::string service);

}  // namespace vantly
