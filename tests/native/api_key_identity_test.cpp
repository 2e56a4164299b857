// The API key's key-store items and the account identity they are filed
// under: no item shows the identity key, items of earlier versions are moved,
// and the key is found again after the local store was started afresh or the
// host was renamed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "memory_key_store.h"
#include "scratch_folder.h"
#include "services/identity.h"
#include "services/key_store.h"
#include "services/local_backend.h"

namespace vantly {
namespace {

namespace fs = std::filesystem;
using Items = std::map<std::string, std::string>;
using testing::MemoryKeyStore;
using testing::ScratchFolder;

constexpr const char* kApiKey = "rvl_saved_key";

// Every account and value of the store, as one text, to look for a secret in.
std::string everything_in(const Items& items) {
  std::string text;
  for (const auto& [account, value] : items) text += account + "\n";
  return text;
}

// A blank scope counts as no scope and gives the bare account. Surrounding whitespace is trimmed
// before hashing, so the last two cases share one hash. The scoped account is the prefix plus 64
// hex digits, which leaves no room for the identity key itself.
TEST(ApiKeyAccounts, AScopedAccountHoldsAHashOfTheScopeNeverTheScope) {
  const std::string identity_key = make_identity_key();
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "revlyst_api_key"},
      {"   ", "revlyst_api_key"},
      {"abc::me@host", "revlyst_api_key::7cb7468b31c2d558ea7dc5734d4061c29309a1f6a5c2e58810295b778eea4133"},
      {" abc::me@host\n", "revlyst_api_key::7cb7468b31c2d558ea7dc5734d4061c29309a1f6a5c2e58810295b778eea4133"},
  };
  for (const auto& [scope, account] : cases) {
    EXPECT_EQ(scoped_secure_api_key_account(scope), account) << scope.value_or("(none)");
  }
  const std::string scoped = scoped_secure_api_key_account(*api_key_scope(identity_key, "me@host"));
  EXPECT_EQ(scoped.find(identity_key), std::string::npos);
  EXPECT_EQ(scoped.size(), std::string("revlyst_api_key::").size() + 64);
}

// Both parts are trimmed, the e-mail is lower-cased and "::" joins them. If either part is empty
// or blank there is no scope, so no half-filled one can be filed under.
TEST(ApiKeyAccounts, TheScopeIsTheOneThePagesUse) {
  EXPECT_EQ(api_key_scope(" key ", " Me@Host "), "key::me@host");
  EXPECT_EQ(api_key_scope("key", " "), std::nullopt);
  EXPECT_EQ(api_key_scope("", "me@host"), std::nullopt);
}

// Walks one item through load, a failed move, store and clear. The key stores work on `items`
// through a pointer, so assigning to the map between the steps changes what they hold.
TEST(ApiKeyAccounts, AKeyUnderAnEarlierVersionsClearAccountIsMovedAndNeverLost) {
  const std::string scope = make_identity_key() + "::me@host";
  const std::string clear = "revlyst_api_key::" + scope;
  const std::string hashed = scoped_secure_api_key_account(scope);
  Items items{{clear, kApiKey}};
  MemoryKeyStore keys(&items);

  auto loaded = load_api_key(keys, scope);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, kApiKey);
  // Comparing the whole map shows that the clear item is gone as well as that the hashed one has
  // arrived.
  EXPECT_EQ(items, (Items{{hashed, kApiKey}}));

  // A store that fails while moving keeps the earlier item and still answers.
  items = {{clear, kApiKey}};
  // Refuses writes but lets loads and clears through to the same map. A move that cleared the
  // earlier item before storing the new one would therefore lose the key here, and the comparison
  // of the map below would show it.
  struct FailingStore final : KeyStore {
    explicit FailingStore(Items* items) : memory(items) {}
    Result<std::optional<std::string>> load_secure_value(std::string_view account) override {
      return memory.load_secure_value(account);
    }
    Status store_secure_value(std::string_view, std::string_view) override { return fail("locked"); }
    Status clear_secure_value(std::string_view account) override { return memory.clear_secure_value(account); }
    MemoryKeyStore memory;
  } failing(&items);
  EXPECT_EQ(*load_api_key(failing, scope), kApiKey);
  EXPECT_EQ(items, (Items{{clear, kApiKey}}));

  // Storing or clearing the scope takes the earlier item with it.
  ASSERT_TRUE(store_api_key(keys, "rvl_newer", scope).ok());
  EXPECT_EQ(items, (Items{{hashed, "rvl_newer"}}));
  // Puts the clear item back beside the hashed one, so the clear has to remove two items to leave
  // the map empty.
  items[clear] = kApiKey;
  ASSERT_TRUE(clear_api_key(keys, scope).ok());
  EXPECT_TRUE(items.empty());
}

// Models restarts of the app: `folder` holds the local store and `items` the contents of the key
// store. Each helper builds its objects anew over these two, so whatever a later start knows must
// have come from one of them. A test imitates a loss by changing either one between starts.
class KeptIdentity : public ::testing::Test {
 protected:
  // The identity a run of the app gives its pages, with `email` as its
  // e-mail (the host's name in it).
  Identity start(const std::string& email) {
    // The backend lives for this call alone, so its store is closed again before a test removes or
    // damages the file.
    LocalBackend backend(folder / "backend.sqlite3", email, nullptr, system_clock_ms,
                         std::make_shared<MemoryKeyStore>(&items));
    auto identity = backend.get_identity();
    EXPECT_TRUE(identity.ok()) << identity.error();
    // The failure is already recorded; an empty identity lets the test run on without reading a
    // missing result.
    if (!identity) return {};
    return Identity{(*identity)["identityKey"], (*identity)["email"]};
  }

  // Looks the key up as a page would, under the scope made from this identity and e-mail. None
  // means that no key was found or that the load failed, and the latter is also recorded as a test
  // failure.
  std::optional<std::string> key_for(const Identity& identity) {
    MemoryKeyStore keys(&items);
    auto loaded = load_api_key(keys, api_key_scope(identity.identity_key, identity.email));
    EXPECT_TRUE(loaded.ok()) << loaded.error();
    return loaded ? *loaded : std::nullopt;
  }

  // An ASSERT ends this helper but not the calling test, which goes on and fails again at its own
  // lookups.
  void save_key(const Identity& identity) {
    MemoryKeyStore keys(&items);
    ASSERT_TRUE(store_api_key(keys, kApiKey, api_key_scope(identity.identity_key, identity.email)).ok());
  }

  ScratchFolder folder;
  Items items;
};

// Each case saves a key as me@laptop, harms the local store, changes the e-mail or does both, and
// starts again. With the store gone, the identity key can only come back from the key store. With
// a new e-mail the scope changes too, say from key::me@laptop to key::me@new-laptop, so the API
// key has to follow to another account.
TEST_F(KeptIdentity, TheKeyIsFoundAfterTheStoreWasResetOrTheHostRenamed) {
  struct Case {
    const char* name;
    void (*reset)(const fs::path& store);  // null: the store stays
    const char* email_after;
  };
  const Case cases[] = {
      {"the store removed", [](const fs::path& f) { fs::remove(f); }, "me@laptop"},
      {"the store damaged",
       [](const fs::path& f) { std::ofstream(f, std::ios::binary | std::ios::trunc) << std::string(5000, 'x'); },
       "me@laptop"},
      {"the host renamed", nullptr, "me@new-laptop"},
      {"the store removed and the host renamed", [](const fs::path& f) { fs::remove(f); }, "me@new-laptop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    items.clear();
    // The cases share one fixture, so each begins with an empty key store and an empty folder; the
    // folder itself is deleted too and has to be made again.
    fs::remove_all(folder.path());
    fs::create_directories(folder.path());

    const Identity first = start("me@laptop");
    save_key(first);
    if (c.reset) c.reset(folder / "backend.sqlite3");
    const Identity again = start(c.email_after);

    EXPECT_EQ(again.identity_key, first.identity_key);
    EXPECT_EQ(again.email, c.email_after);
    EXPECT_EQ(key_for(again), kApiKey);
    // One key item (under the identity now in force) and the kept identity.
    EXPECT_EQ(items.size(), 2u) << everything_in(items);
    // Account names must not show the identity key in clear, neither in the key's account nor in
    // that of the kept identity.
    EXPECT_EQ(everything_in(items).find(first.identity_key), std::string::npos) << everything_in(items);
  }
}

// A user of an earlier version: a store with an identity, the key under the
// clear account, no identity kept in the key store yet.
TEST_F(KeptIdentity, AnEarlierVersionsKeyTakesTheSameRoadWhenTheHostIsLaterRenamed) {
  const Identity earlier = start("me@laptop");
  // Drops the identity that the first start kept, while the database with the same identity stays
  // in the folder. That leaves the state described above once the clear item is planted.
  items.clear();
  items["revlyst_api_key::" + earlier.identity_key + "::me@laptop"] = kApiKey;

  // This start reads the identity from the database. It also has to keep it in the key store, or
  // the count of two items at the end would not be reached.
  const Identity first = start("me@laptop");
  EXPECT_EQ(first.identity_key, earlier.identity_key);
  EXPECT_EQ(key_for(first), kApiKey);
  // The second move: the key has already left the clear account and must now go from the hashed
  // account for me@laptop to the one for me@desk.
  const Identity renamed = start("me@desk");
  EXPECT_EQ(key_for(renamed), kApiKey);
  EXPECT_EQ(items.size(), 2u) << everything_in(items);
  EXPECT_EQ(everything_in(items).find(earlier.identity_key), std::string::npos) << everything_in(items);
}

// The account for me@desk is filled before the first start under that name. The move at that start
// must give way to it and leave the laptop's key where it was, so both scopes still answer with
// their own key.
TEST_F(KeptIdentity, AKeySavedUnderTheNewIdentityIsNotOverwritten) {
  const Identity first = start("me@laptop");
  save_key(first);
  MemoryKeyStore keys(&items);
  ASSERT_TRUE(store_api_key(keys, "rvl_typed_on_desk", api_key_scope(first.identity_key, "me@desk")).ok());
  const Identity renamed = start("me@desk");
  EXPECT_EQ(key_for(renamed), "rvl_typed_on_desk");
  EXPECT_EQ(key_for(first), kApiKey);
}

// One backend serves both calls. The first finds the key store failing and must still give an
// identity, with nothing kept. The second gives the same identity and keeps it, which shows that
// keeping is tried again on a later call and not just once per backend.
TEST_F(KeptIdentity, WithoutAKeyStoreTheIdentityStillComesAndIsKeptOnceOneAnswers) {
  auto keys = std::make_shared<MemoryKeyStore>(&items);
  keys->failure = "No secret service is running";
  LocalBackend backend(folder / "backend.sqlite3", "me@laptop", nullptr, system_clock_ms, keys);
  auto identity = backend.get_identity();
  ASSERT_TRUE(identity.ok()) << identity.error();
  EXPECT_TRUE(items.empty());

  keys->failure.reset();
  auto later = backend.get_identity();
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_EQ((*later)["identityKey"], (*identity)["identityKey"]);
  auto kept = recall_identity(*keys);
  ASSERT_TRUE(kept.ok() && kept->has_value());
  EXPECT_EQ((*kept)->identity_key, (*identity)["identityKey"]);
  EXPECT_EQ((*kept)->email, "me@laptop");
}

// The kept values are text that is not JSON, an identity key of the wrong form and an object
// without the key. The database is removed each time, so it cannot supply an identity: a new one
// must be made and written over the bad value.
TEST_F(KeptIdentity, AKeptValueThatIsNotAnIdentityIsReplaced) {
  for (const char* kept : {"not json", R"({"identityKey":"short","email":"me@laptop"})", R"({"email":"me@laptop"})"}) {
    SCOPED_TRACE(kept);
    items = {{std::string(kIdentityAccount), kept}};
    fs::remove(folder / "backend.sqlite3");
    const Identity identity = start("me@laptop");
    EXPECT_TRUE(is_identity_key(identity.identity_key));
    MemoryKeyStore keys(&items);
    EXPECT_EQ((*recall_identity(keys))->identity_key, identity.identity_key);
  }
}

}  // namespace
}  // namespace vantly
