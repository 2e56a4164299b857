/*
 * Turns a scope into key-store account names and keeps one API key per scope on top of the load,
 * store and clear operations of a KeyStore. Loading, storing and clearing go to the hashed account
 * first and then, when the trimmed scope is not empty, to the account that carries the scope in
 * clear. A move is built from those three functions. Nothing is cached here, so the key store
 * holds the only state.
 */
#include "services/key_store.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

#include "services/text.h"

namespace vantly {

namespace {

std::string sha256_hex(std::string_view text) {
  // Idempotent; fails only where no entropy source exists, which a running
  // desktop session always has.
  if (sodium_init() < 0) std::abort();
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // Two hex digits per digest byte plus the NUL that sodium_bin2hex writes: 65 characters, of
  // which the returned string takes the first 64.
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return std::string(hex.data(), crypto_hash_sha256_BYTES * 2);
}

std::string_view trimmed_scope(std::optional<std::string_view> scope) {
  return scope ? trim_whitespace(*scope) : std::string_view();
}

}  // namespace

std::string scoped_secure_api_key_account(std::optional<std::string_view> scope) {
  std::string account(kApiKeyAccount);
  std::string_view trimmed = trimmed_scope(scope);
  if (!trimmed.empty()) account.append("::").append(sha256_hex(trimmed));
  return account;
}

std::string clear_scope_api_key_account(std::string_view scope) {
  return std::string(kApiKeyAccount) + "::" + std::string(trim_whitespace(scope));
}

std::optional<std::string> api_key_scope(std::string_view identity_key, std::string_view email) {
  std::string key(trim_whitespace(identity_key));
  std::string mail(trim_whitespace(email));
  std::transform(mail.begin(), mail.end(), mail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Without this check a blank part would still give a usable scope, such as "::ana@host". Only
  // the e-mail was lower-cased, because base64url text is case-sensitive: " Kx " and "Ana@Host"
  // give "Kx::ana@host".
  if (key.empty() || mail.empty()) return std::nullopt;
  return key + "::" + mail;
}

Result<std::optional<std::string>> load_api_key(KeyStore& keys, std::optional<std::string_view> scope) {
  const std::string account = scoped_secure_api_key_account(scope);
  auto found = keys.load_secure_value(account);
  // Returns on a failure as well as on a hit, so the clear account is consulted only when the
  // hashed one is known to be empty.
  if (!found || *found) return found;
  std::string_view trimmed = trimmed_scope(scope);
  if (trimmed.empty()) return found;
  const std::string clear_account = clear_scope_api_key_account(trimmed);
  auto earlier = keys.load_secure_value(clear_account);
  if (!earlier || !*earlier) return std::optional<std::string>();
  // Cleared only once the hashed item holds the key, so that it is never lost.
  if (keys.store_secure_value(account, **earlier)) (void)keys.clear_secure_value(clear_account);
  return earlier;
}

Status store_api_key(KeyStore& keys, std::string_view api_key, std::optional<std::string_view> scope) {
  if (auto stored = keys.store_secure_value(scoped_secure_api_key_account(scope), api_key); !stored) return stored;
  std::string_view trimmed = trimmed_scope(scope);
  // An earlier version's item of the scope would otherwise keep an older key
  // (and the identity key in clear) beside the new one.
  if (!trimmed.empty()) (void)keys.clear_secure_value(clear_scope_api_key_account(trimmed));
  return ok();
}

Status clear_api_key(KeyStore& keys, std::optional<std::string_view> scope) {
  // A failure to remove the clear item is returned too, since load_api_key would otherwise bring
  // the key back from it.
  if (auto cleared = keys.clear_secure_value(scoped_secure_api_key_account(scope)); !cleared) return cleared;
  std::string_view trimmed = trimmed_scope(scope);
  if (!trimmed.empty()) return keys.clear_secure_value(clear_scope_api_key_account(trimmed));
  return ok();
}

Result<bool> move_api_key(KeyStore& keys, std::string_view from, std::string_view to) {
  // Compares account names rather than raw scopes, so "a" and " a " count as one and cost no
  // key-store access.
  if (scoped_secure_api_key_account(from) == scoped_secure_api_key_account(to)) return false;
  auto present = load_api_key(keys, to);
  if (!present) return present.failure();
  if (*present) return false;
  auto key = load_api_key(keys, from);
  if (!key) return key.failure();
  if (!*key) return false;
  // Stored before cleared: if the store fails, `from` still has the key. If the clear fails, both
  // may hold it, and a repeated call finds `to` filled and returns false.
  if (auto stored = store_api_key(keys, **key, to); !stored) return stored.failure();
  if (auto cleared = clear_api_key(keys, from); !cleared) return cleared.failure();
  return true;
}

}  // namespace vantly
