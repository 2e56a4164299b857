// The local backend store's file gone bad or held by someone else: garbage,
// a truncated store, a store another connection keeps locked, a read-only
// store. Each gives a clear error or a fresh start; no data is ever lost.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "https_test_server.h"
#include "services/local_backend.h"

namespace vantly {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempFolder;

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

json args(const std::string& key, json more = json::object()) {
  more["identityKey"] = key;
  more["email"] = "me@host";
  return more;
}

// A store with an identity and one goal, its journal folded into the file.
std::string make_store(const fs::path& file) {
  std::string key;
  {
    LocalBackend backend(file, "me@host", nullptr);
    key = (*backend.get_identity())["identityKey"];
    EXPECT_TRUE(backend.mutation("goals.setGoal", args(key, {{"startupSlug", "acme"}, {"targetMrr", 5000}})).ok());
  }
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return key;
}

std::vector<fs::path> kept_beside(const fs::path& file) {
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    if (entry.path().filename().string().starts_with(file.filename().string() + ".damaged-")) kept.push_back(entry.path());
  }
  return kept;
}

TEST(BackendStoreFaults, ADamagedStoreIsKeptAsideAndANewOneStarted) {
  struct Case {
    const char* name;
    void (*damage)(const fs::path& file);
  };
  const Case cases[] = {
      {"garbage", [](const fs::path& f) { std::ofstream(f, std::ios::binary | std::ios::trunc) << std::string(5000, 'x'); }},
      {"a damaged header",
       [](const fs::path& f) {
         std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
         io.seekp(0);
         io << "SQLite format 2";
       }},
      {"cut to half", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); }},
      {"cut inside the header", [](const fs::path& f) { fs::resize_file(f, 50); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const fs::path file = folder.path() / "backend.sqlite3";
    const std::string old_key = make_store(file);
    c.damage(file);
    // A journal left beside it belongs to the damaged store and goes with it.
    std::ofstream(file.string() + "-wal", std::ios::binary) << "old journal";
    const std::string damaged = read_bytes(file);

    LocalBackend backend(file, "me@host", nullptr);
    auto identity = backend.get_identity();
    ASSERT_TRUE(identity.ok()) << identity.error();
    const std::string key = (*identity)["identityKey"];
    EXPECT_NE(key, old_key);
    auto goals = backend.query("goals.getGoals", args(key));
    ASSERT_TRUE(goals.ok()) << goals.error();
    EXPECT_EQ(*goals, json::array());
    ASSERT_TRUE(backend.mutation("goals.setGoal", args(key, {{"startupSlug", "new"}, {"targetMrr", 1}})).ok());

    // Kept beside it: the store, its journal, and its shared-memory index
    // when the check made one.
    auto kept = kept_beside(file);
    ASSERT_FALSE(kept.empty());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(read_bytes(kept[0]), damaged);
    EXPECT_EQ(read_bytes(kept[0].string() + "-wal"), "old journal");
    EXPECT_LE(kept.size(), 3u);
  }
}

TEST(BackendStoreFaults, AStoreLockedByAnotherProgramFailsClearlyAndLosesNothing) {
  TempFolder folder;
  const fs::path file = folder.path() / "backend.sqlite3";
  const std::string key = make_store(file);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  {
    LocalBackend backend(file, "me@host", nullptr);
    ASSERT_TRUE(backend.get_identity().ok());
    // Another program holds a write transaction for longer than the store waits.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; DELETE FROM goals", nullptr, nullptr, nullptr), SQLITE_OK);
    auto identity = backend.get_identity();
    ASSERT_TRUE(identity.ok()) << identity.error();
    auto goals = backend.query("goals.getGoals", args(key));
    ASSERT_TRUE(goals.ok()) << goals.error();
    EXPECT_EQ(goals->size(), 1u) << "readers see the last committed goals";
    auto saved = backend.mutation("goals.setGoal", args(key, {{"startupSlug", "beta"}, {"targetMrr", 10}}));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(),
              "The local backend store could not save the goal: it is in use by another program; try again in a "
              "moment (database is locked)");
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  }

  // Held exclusively, even reading waits in vain: a start is refused and the
  // store is not taken for damaged.
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
            SQLITE_OK);
  LocalBackend restarted(file, "me@host", nullptr);
  auto refused = restarted.get_identity();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "The local backend store " + file.string() +
                                 " is in use by another program; try again in a moment");
  EXPECT_TRUE(kept_beside(file).empty());
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  // Once released, the same backend works again and nothing was lost.
  ASSERT_TRUE(restarted.mutation("goals.setGoal", args(key, {{"startupSlug", "beta"}, {"targetMrr", 10}})).ok());
  auto after = restarted.query("goals.getGoals", args(key));
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(after->size(), 2u);
}

// In a child process that cannot write the file: as another user when this
// one is root (root writes through a read-only mode).
TEST(BackendStoreFaults, AReadOnlyStoreShowsItsGoalsAndRefusesChangesClearly) {
  TempFolder folder;
  const fs::path file = folder.path() / "backend.sqlite3";
  const std::string key = make_store(file);
  const std::string before = read_bytes(file);
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0) {
      const uid_t nobody = 65534;
      for (const auto& path : {folder.path(), file}) {
        if (::chown(path.c_str(), nobody, nobody) != 0) ::_exit(3);
      }
      if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
    }
    LocalBackend backend(file, "me@host", nullptr);
    auto identity = backend.get_identity();
    EXPECT_TRUE(identity.ok()) << identity.error();
    auto goals = backend.query("goals.getGoals", args(key));
    EXPECT_TRUE(goals.ok() && goals->size() == 1u) << (goals ? goals->dump() : goals.error());
    auto saved = backend.mutation("goals.setGoal", args(key, {{"startupSlug", "beta"}, {"targetMrr", 10}}));
    EXPECT_FALSE(saved.ok());
    if (!saved.ok()) {
      EXPECT_EQ(saved.error(), "The local backend store could not save the goal: " + file.string() +
                                   " cannot be written (attempt to write a readonly database)");
    }
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_NE(WEXITSTATUS(status), 3) << "could not become another user";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's failures above";
  EXPECT_EQ(read_bytes(file), before);
  EXPECT_TRUE(kept_beside(file).empty());
}

}  // namespace
}  // namespace vantly
