#include "services/local_backend.h"

#include <cstdlib>
#include <utility>

#include "services/backend_functions.h"

namespace vantly {

std::filesystem::path local_backend_file(std::string_view identifier) {
  std::filesystem::path base;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share";
  }
  return base / std::string(identifier) / "backend.sqlite3";
}

LocalBackend::LocalBackend(std::filesystem::path file, std::string email, std::function<void()> changed, Clock clock)
    : file_(std::move(file)), email_(std::move(email)), changed_(std::move(changed)), clock_(std::move(clock)) {}

Result<BackendStore*> LocalBackend::store() {
  // A failed open is tried again at the next call, so moving a damaged file
  // away is enough to recover without a restart.
  if (!store_) {
    auto opened = BackendStore::open(file_, clock_);
    if (!opened) return fail(opened.error());
    store_.emplace(std::move(opened).value());
  }
  return &*store_;
}

Result<nlohmann::json> LocalBackend::get_identity() {
  auto opened = store();
  if (!opened) return fail(opened.error());
  auto key = (*opened)->identity_key();
  if (!key) return fail(key.error());
  return nlohmann::json{{"identityKey", *key}, {"email", email_}};
}

Result<nlohmann::json> LocalBackend::query(std::string_view name, const nlohmann::json& args) {
  auto opened = store();
  if (!opened) return fail(opened.error());
  return run_backend_function(**opened, BackendFunctionKind::query, name, args);
}

Result<nlohmann::json> LocalBackend::mutation(std::string_view name, const nlohmann::json& args) {
  auto opened = store();
  if (!opened) return fail(opened.error());
  auto result = run_backend_function(**opened, BackendFunctionKind::mutation, name, args);
  if (result && changed_) changed_();
  return result;
}

}  // namespace vantly
