/*
 * Opens the backend store on demand and answers identity, query and mutation calls through it.
 * Each of these calls store() first and passes its failure on. get_identity also brings the key
 * store in line with the backend store until that has worked once, which identity_kept_ remembers.
 * The members are used without locking, so calls must not run at the same time.
 */
#include "services/local_backend.h"

#include <cstdlib>
#include <utility>

#include "services/backend_functions.h"
#include "services/identity.h"
#include "services/log_service.h"
#include "services/record_log.h"

namespace vantly {

namespace {

constexpr std::string_view kNoStorePlace =
    "The local backend store has no place: the home folder of this user is not known";
constexpr std::string_view kIdentityNotKept = "The account identity could not be kept in the secret store: ";

}  // namespace

std::filesystem::path local_backend_file(std::string_view identifier) {
  std::filesystem::path base;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
    base = data;
  } else {
    auto home = home_folder();
    if (!home) return {};
    base = *home / ".local" / "share";
  }
  return base / std::string(identifier) / "backend.sqlite3";
}

LocalBackend::LocalBackend(std::filesystem::path file, std::string email, std::function<void()> changed, Clock clock,
                           std::shared_ptr<KeyStore> keys)
    : file_(std::move(file)),
      email_(std::move(email)),
      changed_(std::move(changed)),
      clock_(std::move(clock)),
      keys_(std::move(keys)) {}

Result<BackendStore*> LocalBackend::store() {
  if (file_.empty()) return fail(std::string(kNoStorePlace));
  // A failed open is tried again at the next call, so moving a damaged file
  // away is enough to recover without a restart.
  if (!store_) {
    auto opened = BackendStore::open(file_, clock_);
    if (!opened) return opened.failure();
    store_.emplace(std::move(opened).value());
  }
  // The pointer stays valid while this object lives in place, since store_ is filled once and not
  // reset.
  return &*store_;
}

Result<nlohmann::json> LocalBackend::get_identity() {
  auto opened = store();
  if (!opened) return opened.failure();
  // Until it has worked once: the key store may be missing or locked now and
  // answer at a later call.
  const bool keeping = keys_ && !identity_kept_;
  std::optional<Identity> before;
  // Tells a failed recall apart from a key store that keeps no identity; `before` is empty in both
  // cases.
  std::optional<std::string> unreadable;
  if (keeping) {
    auto recalled = recall_identity(*keys_);
    if (recalled) {
      before = *recalled;
    } else {
      unreadable = recalled.error();
    }
  }
  auto key = (*opened)->identity_key(before ? std::optional<std::string_view>(before->identity_key) : std::nullopt);
  if (!key) return key.failure();
  if (keeping) {
    // After a failed recall nothing is written: an identity may be kept there that could not be
    // read, and replacing it would lose the scope its API key is filed under.
    Status kept = unreadable ? Status(fail(*unreadable)) : keep_identity(*keys_, before, Identity{*key, email_});
    identity_kept_ = kept.ok();
    // Only a warning, because the pages can work with the identity regardless; identity_kept_ is
    // still false, so the next call tries again.
    if (!kept) write_record(RecordLevel::warn, kIdentityLogTarget, std::string(kIdentityNotKept) + kept.error());
  }
  return nlohmann::json{{"identityKey", *key}, {"email", email_}};
}

Result<nlohmann::json> LocalBackend::query(std::string_view name, const nlohmann::json& args) {
  auto opened = store();
  if (!opened) return opened.failure();
  return run_backend_function(**opened, BackendFunctionKind::query, name, args);
}

Result<nlohmann::json> LocalBackend::mutation(std::string_view name, const nlohmann::json& args) {
  auto opened = store();
  if (!opened) return opened.failure();
  auto result = run_backend_function(**opened, BackendFunctionKind::mutation, name, args);
  // A failed mutation notifies nobody. The callback runs before the result is returned, and an
  // empty one is skipped because calling it would throw.
  if (result && changed_) changed_();
  return result;
}

}  // namespace vantly
