#pragma once
// The commands behind the local backend: `get_identity`, `backend_query` and
// `backend_mutation`. The store opens on first use, so a damaged file costs
// the pages their goals and streaks, not the app its start.
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "services/backend_store.h"

namespace vantly {

// Where the store lives: $XDG_DATA_HOME/<identifier>/backend.sqlite3
// (~/.local/share when the variable is unset or not absolute).
std::filesystem::path local_backend_file(std::string_view identifier);

class LocalBackend {
 public:
  // `changed` runs after every successful mutation (the host sends
  // "backend-changed" to every page).
  LocalBackend(std::filesystem::path file, std::string email, std::function<void()> changed,
               Clock clock = system_clock_ms);

  // {identityKey, email}; the key is made on the first run and kept.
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
  std::optional<BackendStore> store_;
};

}  // namespace vantly
