// The Linux key store: the desktop's secret service (GNOME Keyring, KWallet)
// through libsecret. The secret travels over the session bus, never through a
// process's argument list.
#include <libsecret/secret.h>

#include <algorithm>
#include <utility>

#include "services/key_store.h"
#include "services/text.h"

namespace vantly {
namespace {

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "the secret service failed";
  // The bus's own wording names a D-Bus name; say what the user can act on.
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    text = "No secret service is running (such as GNOME Keyring or KWallet): " + text;
  }
  if (error) g_error_free(error);
  return text;
}

class SecretServiceKeyStore final : public KeyStore {
 public:
  // Items are found by their two attributes alone, so that other tools
  // (secret-tool, Seahorse) see and can remove the same items.
  explicit SecretServiceKeyStore(std::string service)
      : service_(std::move(service)),
        schema_(secret_schema_new((service_ + ".ApiKey").c_str(), SECRET_SCHEMA_DONT_MATCH_NAME, "service",
                                  SECRET_SCHEMA_ATTRIBUTE_STRING, "account", SECRET_SCHEMA_ATTRIBUTE_STRING,
                                  nullptr)) {}
  ~SecretServiceKeyStore() override { secret_schema_unref(schema_); }
  SecretServiceKeyStore(const SecretServiceKeyStore&) = delete;
  SecretServiceKeyStore& operator=(const SecretServiceKeyStore&) = delete;

  Result<std::optional<std::string>> load_secure_value(std::string_view account) override {
    std::string name(account);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema_, nullptr, &error, "service", service_.c_str(),
                                                "account", name.c_str(), nullptr);
    if (error) return fail(take_error(error));
    if (!secret) return std::optional<std::string>();
    std::string value = decode_utf8_lossy(secret);
    secret_password_free(secret);
    std::string_view trimmed = trim_whitespace(value);
    if (trimmed.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::string(trimmed));
  }

  Status store_secure_value(std::string_view account, std::string_view value) override {
    std::string name(account), secret(value);
    std::string label = service_ + " (" + name + ")";
    GError* error = nullptr;
    gboolean stored = secret_password_store_sync(schema_, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 secret.c_str(), nullptr, &error, "service", service_.c_str(),
                                                 "account", name.c_str(), nullptr);
    // The copy held the secret; don't leave it in freed memory.
    std::fill(secret.begin(), secret.end(), '\0');
    if (!stored || error) return fail(take_error(error));
    return ok();
  }

  Status clear_secure_value(std::string_view account) override {
    std::string name(account);
    GError* error = nullptr;
    secret_password_clear_sync(schema_, nullptr, &error, "service", service_.c_str(), "account",
                               name.c_str(), nullptr);
    if (error) return fail(take_error(error));
    return ok();
  }

 private:
  std::string service_;
  SecretSchema* schema_;
};

}  // namespace

std::unique_ptr<KeyStore> make_secret_service_key_store(std::string service) {
  return std::make_unique<SecretServiceKeyStore>(std::move(service));
}

}  // namespace vantly
