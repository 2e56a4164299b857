#pragma once
// The commands behind the local backend: `get_identity`, `backend_query` and
// `backend_mutation`. The store opens on first use, so a damaged file costs
// the pages their goals and streaks, not the app its start.
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "services/backend_store.h"
#include "services/key_store.h"

namespace vantly {

// Where the store lives: $XDG_DATA_HOME/<identifier>/backend.sqlite3
// (~/.local/share when the variable is unset or not absolute, the home
// folder coming from the password database when HOME is unset). Empty when
// no home folder is known: the store is then refused, never put in a folder
// other users share.
std::filesystem::path local_backend_file(std::string_view identifier);

class LocalBackend {
 public:
  // `changed` runs after every successful mutation (the host sends
  // "backend-changed" to every page). `keys`, when given, keeps the identity
  // beside the API key (see keep_identity).
  LocalBackend(std::filesystem::path file, std::string email, std::function<void()> changed,
               Clock clock = system_clock_ms, std::shared_ptr<KeyStore> keys = nullptr);

  // {identityKey, email}; the key is made on the first run and kept. A store
  // started afresh takes the key the key store kept, and when the identity
  // changed (a new host name) the API key moves to its new scope.
  Result<nlohmann::json> get_identity();
  // Runs the named backend function; yields its JSON result.
  Result<nlohmann::json> query(std::string_view name, const nlohmann::json& args);
  Result<nlohmann::json> mutation(std::string_view name, const nlohmann::json& args);

 private:
  Result<BackendStore*> store();

  std::filesystem::path file_;
  std::string email_;
  std::function<void()> changed_;
  Clock clock_;
  std::shared_ptr<KeyStore> keys_;
  bool identity_kept_ = false;
  std::optional<BackendStore> store_;
};

}  // namespace vantly
