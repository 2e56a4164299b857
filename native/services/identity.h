#pragma once
// The account identity both pages run under: a random key that scopes the
// API key's key-store entry and accompanies every backend call, and the local
// account's e-mail address.
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vantly {

struct Identity {
  std::string identity_key;  // 256 random bits, base64url without padding
  std::string email;         // "<login>@<host>", lower-cased
};

// Length of an identity key's text: 32 bytes in base64url without padding.
inline constexpr std::size_t identity_key_length = 43;

// A fresh identity key from the system's secure random source.
std::string make_identity_key();

// True when the text has the form make_identity_key gives.
bool is_identity_key(std::string_view text);

// "<login>@<host>" lower-cased; only the login when the host is unknown.
std::string account_email(std::string_view login, std::string_view host);

// The e-mail of the account this process runs as.
std::string local_account_email();

class KeyStore;

// The log target of what keeping the identity writes.
inline constexpr std::string_view kIdentityLogTarget = "vantly::identity";

// The key-store account that keeps the identity beside the API key, so that
// the key filed under the identity's scope is found again after the local
// store was started afresh or the host was renamed.
inline constexpr std::string_view kIdentityAccount = "account_identity";

// The identity the key store keeps; none when it keeps none (or nothing
// readable as one).
Result<std::optional<Identity>> recall_identity(KeyStore& keys);

// Keeps `current` in the key store. When the identity kept `before` differs,
// the API key filed under its scope moves to the scope of `current` first.
Status keep_identity(KeyStore& keys, const std::optional<Identity>& before, const Identity& current);

}  // namespace vantly
