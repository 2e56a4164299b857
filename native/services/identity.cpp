#include "services/identity.h"

#include <pwd.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>

namespace vantly {

std::string make_identity_key() {
  // sodium_init is idempotent and only fails when no entropy source exists,
  // which a running desktop session always has.
  if (sodium_init() < 0) std::abort();
  std::array<unsigned char, 32> bits{};
  randombytes_buf(bits.data(), bits.size());
  std::array<char, identity_key_length + 1> text{};
  sodium_bin2base64(text.data(), text.size(), bits.data(), bits.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sodium_memzero(bits.data(), bits.size());
  return std::string(text.data(), identity_key_length);
}

bool is_identity_key(std::string_view text) {
  if (text.size() != identity_key_length) return false;
  const bool alphabet = std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_';
  });
  // 43 characters carry 258 bits; the last one may only use the top 4 of its
  // 6, so a key that decodes differently than it reads is refused.
  static constexpr std::string_view last_allowed = "AEIMQUYcgkosw048";
  return alphabet && last_allowed.find(text.back()) != std::string_view::npos;
}

std::string account_email(std::string_view login, std::string_view host) {
  std::string email(login);
  if (!host.empty()) {
    email += '@';
    email += host;
  }
  std::transform(email.begin(), email.end(), email.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return email;
}

std::string local_account_email() {
  std::string login;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name) login = entry->pw_name;
  if (login.empty()) login = "user";
  std::array<char, HOST_NAME_MAX + 1> host{};
  if (gethostname(host.data(), host.size() - 1) != 0) host[0] = '\0';
  return account_email(login, host.data());
}

}  // namespace vantly
