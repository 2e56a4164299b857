#pragma once
// The account identity both pages run under: a random key that scopes the
// API key's key-store entry and accompanies every backend call, and the local
// account's e-mail address.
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

}  // namespace vantly
