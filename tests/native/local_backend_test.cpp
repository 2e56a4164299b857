/*
 * Tests the local backend from its key and account helpers through the SQLite store up to the
 * named queries and mutations. Most tests open a store in a fresh folder, take the identity key
 * from it and pass that key with each command. Some open the same file again, or through SQLite
 * directly, to check what was really written. Clocks and change callbacks are passed in as lambdas
 * over local variables, so a test controls the time and counts the announcements.
 */
#include "services/local_backend.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "services/identity.h"

namespace vantly {
namespace {

using nlohmann::json;

class TempFolder {
 public:
  TempFolder() {
    // The process id keeps test processes running side by side apart, and the counter does so for
    // folders within one process.
    path_ = std::filesystem::temp_directory_path() /
            ("vantly-backend-" + std::to_string(getpid()) + "-" + std::to_string(next_++));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  static inline int next_ = 0;
  std::filesystem::path path_;
};

std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs one or more statements on a file through SQLite directly, without the backend. Opening
// creates a missing file, so this also makes the foreign databases that the backend has to refuse.
void run_sql(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

struct Call {
  std::string name;
  json args;
};

// Adds the two identity fields that the commands expect. The arguments are taken by value, so the
// caller's object stays unchanged, and the default is an empty object so that fields can be added.
Call call(const std::string& name, const std::string& key, json args = json::object()) {
  args["identityKey"] = key;
  args["email"] = "me@host";
  return {name, args};
}

Result<json> query(LocalBackend& backend, const Call& c) { return backend.query(c.name, c.args); }
Result<json> mutation(LocalBackend& backend, const Call& c) { return backend.mutation(c.name, c.args); }

TEST(Identity, KeysAreRandomBase64UrlOf256Bits) {
  const auto a = make_identity_key();
  const auto b = make_identity_key();
  // Each base64url character carries 6 bits: 42 of them hold 252, so 256 bits need a 43rd, with no
  // padding.
  EXPECT_EQ(a.size(), 43u);
  EXPECT_TRUE(is_identity_key(a));
  EXPECT_NE(a, b);
  EXPECT_FALSE(is_identity_key(a.substr(1)));
  // Still 43 characters long, so it is the padding character that must be refused, not the length.
  EXPECT_FALSE(is_identity_key(a.substr(0, 42) + "="));
}

TEST(Identity, EmailIsTheLocalAccountLowerCased) {
  EXPECT_EQ(account_email("Ada", "Work-Laptop.Local"), "ada@work-laptop.local");
  // Without a host name the address is the user name alone, with no @ sign.
  EXPECT_EQ(account_email("ada", ""), "ada");
  EXPECT_NE(local_account_email().find('@'), std::string::npos);
}

TEST(LocalBackend, IdentityAndDataSurviveARestart) {
  TempFolder folder;
  // The nested folder does not exist yet, so opening the store has to create it.
  const auto file = folder.path() / "nested" / "backend.sqlite3";
  std::string key;
  {
    LocalBackend backend(file, "me@host", nullptr);
    auto identity = backend.get_identity();
    ASSERT_TRUE(identity.ok()) << identity.error();
    key = (*identity)["identityKey"];
    EXPECT_TRUE(is_identity_key(key));
    EXPECT_EQ((*identity)["email"], "me@host");
    ASSERT_TRUE(mutation(backend, call("goals.setGoal", key, {{"startupSlug", "acme"}, {"targetMrr", 900}})).ok());
  }
  // The first backend was destroyed at the end of the block above, so the key and the goal can
  // only come from the file.
  LocalBackend again(file, "me@host", nullptr);
  EXPECT_EQ((*again.get_identity())["identityKey"], key);
  auto goals = query(again, call("goals.getGoals", key));
  ASSERT_TRUE(goals.ok()) << goals.error();
  EXPECT_EQ((*goals)[0]["targetMrr"], 900);
}

TEST(LocalBackend, StoreIsWalWithSchemaVersionAndKeepsSnapshotsOfEachHour) {
  TempFolder folder;
  const auto file = folder.path() / "backend.sqlite3";
  // The store reads this variable through the lambda, so assigning to it moves the store's clock.
  // It is declared before the store because the lambda refers to it.
  std::int64_t now = 1'000;
  auto store = BackendStore::open(file, [&now] { return now; });
  ASSERT_TRUE(store.ok()) << store.error();
  const std::string key = *store->identity_key();
  ASSERT_TRUE(store->record_snapshot(key, "acme", 100, 3).ok());
  // Times are in milliseconds and 3,600,000 make an hour: 1,000 falls in hour 0 and this value is
  // the first moment of hour 1, so the second snapshot is kept beside the first.
  now = 3'600'000;  // the next hour
  ASSERT_TRUE(store->record_snapshot(key, "acme", 120, 4).ok());
  auto snapshots = store->get_snapshots(key, "acme");
  ASSERT_TRUE(snapshots.ok());
  ASSERT_EQ(snapshots->size(), 2u);
  // Snapshots come back oldest first, so index 1 is the later one.
  EXPECT_EQ((*snapshots)[1].mrr, 120);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT (SELECT journal_mode FROM pragma_journal_mode), (SELECT user_version FROM pragma_user_version)", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
  EXPECT_EQ(sqlite3_column_int(stmt, 1), backend_schema_version);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// A store written before reports kept all their figures is upgraded in place:
// its old reports stay, with those figures absent, and new ones carry them.
TEST(LocalBackend, AStoreFromBeforeTheReportFiguresKeepsItsHistory) {
  TempFolder folder;
  const auto file = folder.path() / "backend.sqlite3";
  std::string key;
  {
    // The block ends the store's life before the columns are dropped, so the file is changed while
    // nobody else has it open.
    auto store = BackendStore::open(file, [] { return std::int64_t{1'000}; });
    ASSERT_TRUE(store.ok()) << store.error();
    key = *store->identity_key();
    ASSERT_TRUE(store->record_snapshot(key, "acme", 100, 3).ok());
  }
  // The same file as the first schema left it.
  run_sql(file,
          "ALTER TABLE snapshots DROP COLUMN last30d; ALTER TABLE snapshots DROP COLUMN total_revenue; "
          "ALTER TABLE snapshots DROP COLUMN growth30d; PRAGMA user_version = 1;");
  // Two seconds into the hour after the first snapshot. The result below expects 3602000, so the
  // exact time is kept and not rounded to the hour.
  std::int64_t now = 3'602'000;  // the next hour
  LocalBackend backend(file, "me@host", nullptr, [&now] { return now; });
  ASSERT_TRUE(mutation(backend, call("goals.recordSnapshot", key,
                                     {{"startupSlug", "acme"}, {"mrr", 120}, {"customers", 4}, {"last30d", 110},
                                      {"totalRevenue", 900}, {"growth30d", 20}}))
                  .ok());
  auto history = query(backend, call("history.getSnapshots", key, {{"startupSlug", "acme"}, {"since", 0}}));
  ASSERT_TRUE(history.ok()) << history.error();
  // Numbers compare by value and not by how they were written. The old row must show null for the
  // figures it never had, since a zero would look like a real measurement.
  EXPECT_EQ(*history, json::parse(R"([
    {"recordedAt": 1000, "mrr": 100.0, "customers": 3.0, "last30d": null, "totalRevenue": null, "growth30d": null},
    {"recordedAt": 3602000, "mrr": 120.0, "customers": 4.0, "last30d": 110.0, "totalRevenue": 900.0, "growth30d": 20.0}
  ])"));
}

TEST(LocalBackend, RefusesFilesThatAreNotItsOwnAndLeavesThemUntouched) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*make)(const std::filesystem::path&);
    const char* reason;
  };
  const Case cases[] = {
      {"another program's database",
       [](const std::filesystem::path& f) { run_sql(f, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('hi');"); },
       "belongs to another program"},
      {"a newer version",
       [](const std::filesystem::path& f) {
         // With this application_id the reason given is the version, not a foreign owner, so 99
         // has to be higher than the version the backend knows.
         run_sql(f, "PRAGMA application_id = 1450079340; PRAGMA user_version = 99; CREATE TABLE future (x);");
       },
       "was written by a newer version of Vantly"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto file = folder.path() / "backend.sqlite3";
    c.make(file);
    // Taken before the backend exists, so that any write by opening or refusing the file shows up
    // in the later comparison.
    const auto before = read_bytes(file);
    // Constructing the backend on a bad file does not fail by itself; the error arrives with each
    // call.
    LocalBackend backend(file, "me@host", nullptr);
    auto identity = backend.get_identity();
    ASSERT_FALSE(identity.ok());
    EXPECT_NE(identity.error().find(file.string()), std::string::npos) << identity.error();
    EXPECT_NE(identity.error().find(c.reason), std::string::npos) << identity.error();
    EXPECT_NE(identity.error().find("left untouched"), std::string::npos) << identity.error();
    // The key is well formed, so the refusal comes from the file and not from the arguments.
    EXPECT_FALSE(query(backend, call("goals.getGoals", make_identity_key())).ok());
    EXPECT_EQ(read_bytes(file), before);
    // A write-ahead log beside the file would mean that the backend had begun to use it before
    // refusing.
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
  }
}

TEST(LocalBackend, MovingABadFileAwayRecoversWithoutARestart) {
  TempFolder folder;
  const auto file = folder.path() / "backend.sqlite3";
  run_sql(file, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('hi');");
  LocalBackend backend(file, "me@host", nullptr);
  EXPECT_FALSE(backend.get_identity().ok());
  // The same backend object must try the path again: with the bad file gone it finds nothing there
  // and starts a new store. A remembered failure would force the user to restart.
  std::filesystem::rename(file, folder.path() / "moved-away");
  EXPECT_TRUE(backend.get_identity().ok());
}

TEST(LocalBackend, CommandsRefuseUnknownNamesWrongKindsAndBadArguments) {
  TempFolder folder;
  int changes = 0;
  LocalBackend backend(folder.path() / "backend.sqlite3", "me@host", [&changes] { ++changes; });
  const std::string key = (*backend.get_identity())["identityKey"];
  struct Case {
    bool mutation;
    Call call;
    std::string error;
  };
  // The calls to a function of the wrong kind also lack its arguments, yet the error names the
  // kind, so the kind is checked before the arguments. The last case bypasses call() in order to
  // pass a plain string where an object is expected.
  const Case cases[] = {
      {false, call("goals.getGoal", key), "Unknown backend function \"goals.getGoal\""},
      {true, call("goals.getGoals", key), "\"goals.getGoals\" is a query, not a mutation"},
      {false, call("goals.setGoal", key), "\"goals.setGoal\" is a mutation, not a query"},
      {true, call("goals.setGoal", key, {{"startupSlug", "acme"}}),
       "Invalid arguments for goals.setGoal: \"targetMrr\" is missing"},
      {true, call("goals.setGoal", key, {{"startupSlug", "acme"}, {"targetMrr", -1}}),
       "Invalid arguments for goals.setGoal: \"targetMrr\" must be a positive number"},
      {true, call("goals.removeGoal", key, {{"startupSlug", "acme"}, {"sql", "DROP TABLE goals"}}),
       "Invalid arguments for goals.removeGoal: unexpected field \"sql\""},
      {true, {"goals.removeGoal", "acme"}, "Invalid arguments for goals.removeGoal: expected an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call.name + " " + c.call.args.dump());
    auto result = c.mutation ? mutation(backend, c.call) : query(backend, c.call);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
  }
  // Neither the refused commands nor the creation of the identity key may announce a change.
  EXPECT_EQ(changes, 0);
}

TEST(LocalBackend, EverySuccessfulMutationAndNothingElseAnnouncesAChange) {
  TempFolder folder;
  int changes = 0;
  LocalBackend backend(folder.path() / "backend.sqlite3", "me@host", [&changes] { ++changes; });
  const std::string key = (*backend.get_identity())["identityKey"];
  ASSERT_TRUE(query(backend, call("goals.getGoals", key)).ok());
  EXPECT_EQ(changes, 0);
  ASSERT_TRUE(mutation(backend, call("goals.updateStreak", key, {{"startupSlug", "a"}, {"currentMrr", 5}})).ok());
  // Nothing was stored to purge, yet the call counts: a mutation announces its success whether or
  // not it altered data.
  ASSERT_TRUE(mutation(backend, call("settings.purgeStoredApiKey", key)).ok());
  EXPECT_EQ(changes, 2);
  // Zero is refused like a negative target, and a refused mutation must leave the count as it was.
  EXPECT_FALSE(mutation(backend, call("goals.setGoal", key, {{"startupSlug", "a"}, {"targetMrr", 0}})).ok());
  EXPECT_EQ(changes, 2);
}

TEST(LocalBackend, FileLivesInTheUsersDataFolder) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  // Copied because setenv may invalidate the text that getenv returned; from here on, saved only
  // tells whether the variable was set.
  const std::string restore = saved ? saved : "";
  setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(local_backend_file("com.pellam.vantly"), "/data/home/com.pellam.vantly/backend.sqlite3");
  // A relative XDG_DATA_HOME is ignored, so the file goes to the default folder under HOME.
  setenv("XDG_DATA_HOME", "relative", 1);
  setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/home/x", 1);
  EXPECT_EQ(local_backend_file("id"), std::filesystem::path(std::getenv("HOME")) / ".local/share/id/backend.sqlite3");

  // Without HOME the password database says where the home folder is; a
  // folder every user shares (/tmp) would let another user read or plant it.
  const std::string home = std::getenv("HOME");
  unsetenv("XDG_DATA_HOME");
  // An empty HOME must count as missing, just like an unset one; used as it stands, it would give
  // a path relative to the working folder.
  for (const char* unset_home : std::initializer_list<const char*>{"", nullptr}) {
    if (unset_home) setenv("HOME", unset_home, 1); else unsetenv("HOME");
    // getpwuid reads the account's entry and not the environment, so it gives the expected folder
    // in both rounds.
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(local_backend_file("id"), std::filesystem::path(entry->pw_dir) / ".local/share/id/backend.sqlite3");
  }
  // The environment belongs to the whole process, so later tests would otherwise run with the
  // changed values.
  setenv("HOME", home.c_str(), 1);
  if (saved) setenv("XDG_DATA_HOME", restore.c_str(), 1); else unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace vantly
