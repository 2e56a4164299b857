/*
 * Makes, checks and persists the key and email pair that identifies an account, kept as one JSON
 * value in the key store. recall_identity reads that value back, and keep_identity replaces it,
 * first moving the API key if its scope, derived from both fields, has changed. The email can be
 * built from the local login and host name.
 */
#include "services/identity.h"

#include <pwd.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "services/base64.h"
#include "services/key_store.h"
#include "services/record_log.h"

namespace vantly {

std::string make_identity_key() {
  // sodium_init is idempotent and only fails when no entropy source exists,
  // which a running desktop session always has.
  if (sodium_init() < 0) std::abort();
  std::array<unsigned char, 32> bits{};
  randombytes_buf(bits.data(), bits.size());
  std::string text = encode_base64_url(std::string_view(reinterpret_cast<const char*>(bits.data()), bits.size()));
  // Wiped through libsodium because a plain memset before the array dies could be optimised away;
  // the returned string still holds the key.
  sodium_memzero(bits.data(), bits.size());
  return text;
}

bool is_identity_key(std::string_view text) {
  if (text.size() != identity_key_length) return false;
  const bool alphabet = std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_';
  });
  // 43 characters carry 258 bits; the last one may only use the top 4 of its
  // 6, so a key that decodes differently than it reads is refused.
  static constexpr std::string_view last_allowed = "AEIMQUYcgkosw048";
  // For example, a final 'E' is 000100 and passes, while 'B' is 000001 and sets one of the two
  // spare low bits, so it is refused.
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
  // The last byte is held back from the call and stays zero, so even a truncated name is
  // terminated.
  if (gethostname(host.data(), host.size() - 1) != 0) host[0] = '\0';
  return account_email(login, host.data());
}

// Only a failed read is an error; an absent or malformed value comes back as an empty optional.
Result<std::optional<Identity>> recall_identity(KeyStore& keys) {
  auto kept = keys.load_secure_value(kIdentityAccount);
  if (!kept) return kept.failure();
  if (!*kept) return std::optional<Identity>();
  // Without exceptions, bad JSON yields a discarded value, which the is_object test rejects.
  auto text = nlohmann::json::parse(**kept, nullptr, /*allow_exceptions=*/false);
  if (!text.is_object() || !text.contains("identityKey") || !text["identityKey"].is_string() ||
      !text.contains("email") || !text["email"].is_string() ||
      !is_identity_key(text["identityKey"].get_ref<const std::string&>())) {
    return std::optional<Identity>();
  }
  return std::optional<Identity>(Identity{text["identityKey"].get<std::string>(), text["email"].get<std::string>()});
}

Status keep_identity(KeyStore& keys, const std::optional<Identity>& before, const Identity& current) {
  const auto now = api_key_scope(current.identity_key, current.email);
  if (before) {
    const auto then = api_key_scope(before->identity_key, before->email);
    if (then == now) return ok();
    if (then && now) {
      // Moved before the new identity is stored: if this fails, the old record remains and a later
      // call can try again.
      auto moved = move_api_key(keys, *then, *now);
      if (!moved) return moved.failure();
      if (*moved) {
        write_record(RecordLevel::info, kIdentityLogTarget, "Moved the Revlyst API key to the account identity's new scope");
      }
    }
  }
  const std::string text = nlohmann::json{{"identityKey", current.identity_key}, {"email", current.email}}.dump();
  return keys.store_secure_value(kIdentityAccount, text);
}

}  // namespace vantly
