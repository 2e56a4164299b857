// The shared backend case table, run against the local store through its
// commands; tests/backend/contract.test.ts runs the same file against the
// hosted functions.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "services/local_backend.h"

namespace vantly {
namespace {

using nlohmann::json;

// Reads the text as UTC with timegm, whatever the local time zone, and gives milliseconds:
// 1970-01-01T00:01:00Z becomes 60000.
std::int64_t parse_utc(const std::string& text) {
  std::tm tm{};
  EXPECT_NE(strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm), nullptr) << text;
  return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

// Equal, except that {"$within": [n, d]} stands for a number within d of n.
bool matches(const json& expected, const json& actual) {
  // The bounds are inclusive: {"$within": [100, 5]} accepts 95 to 105. An object with a second key
  // beside "$within" is compared as a plain object.
  if (expected.is_object() && expected.size() == 1 && expected.contains("$within"))
    return actual.is_number() &&
           std::abs(actual.get<double>() - expected["$within"][0].get<double>()) <= expected["$within"][1].get<double>();
  if (expected.is_object()) {
    // Equal sizes plus a match for each expected key rule out extra fields in the answer.
    if (!actual.is_object() || actual.size() != expected.size()) return false;
    for (const auto& [key, value] : expected.items())
      if (!actual.contains(key) || !matches(value, actual[key])) return false;
    return true;
  }
  if (expected.is_array()) {
    if (!actual.is_array() || actual.size() != expected.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i)
      if (!matches(expected[i], actual[i])) return false;
    return true;
  }
  return expected == actual;
}

// Plants what no function writes: the key copy older versions left.
void seed_legacy_api_key(const std::filesystem::path& file, const std::string& identity) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE settings SET has_stored_api_key = 1 WHERE identity = ?", -1, &stmt, nullptr),
            SQLITE_OK);
  sqlite3_bind_text(stmt, 1, identity.c_str(), -1, SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
  EXPECT_EQ(sqlite3_changes(db), 1);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

json load_cases() {
  std::ifstream in(std::string(VANTLY_SOURCE_DIR) + "/tests/backend/cases.json");
  return json::parse(in);
}

// Replays each case step by step on a fresh store. A step may move the clock, then either seeds
// the store or runs one query or mutation whose outcome is compared with the table.
TEST(BackendContract, LocalStoreAgreesWithTheCaseTable) {
  const json table = load_cases();
  // Without this, an empty table would pass with nothing checked.
  ASSERT_FALSE(table["cases"].empty());
  const auto root = std::filesystem::temp_directory_path() / ("vantly-contract-" + std::to_string(getpid()));
  int index = 0;
  for (const auto& each : table["cases"]) {
    SCOPED_TRACE(each["name"].get<std::string>());
    // A numbered folder per case keeps one case's rows out of the next.
    const auto file = root / std::to_string(index++) / "backend.sqlite3";
    std::int64_t now = parse_utc(table["start"]);
    // The backend reads the clock through a reference to `now`, so a step's "at" takes effect at
    // once and holds until another step changes it. Each case begins again at the table's start
    // time.
    LocalBackend backend(file, "someone@host", nullptr, [&now] { return now; });
    int step_number = 0;
    for (const auto& step : each["steps"]) {
      SCOPED_TRACE("step " + std::to_string(step_number++) + ": " + step.dump());
      if (step.contains("at")) now = parse_utc(step["at"]);
      json args = step.value("args", json::object());
      const json& identity = table["identities"][step["as"].get<std::string>()];
      // A step may send another identity key together with the e-mail of the person it acts as.
      args["identityKey"] = step.value("identityKey", identity["identityKey"].get<std::string>());
      args["email"] = identity["email"];
      if (step.contains("seed")) {
        ASSERT_EQ(step["seed"], "legacyApiKey");
        seed_legacy_api_key(file, identity["identityKey"]);
        continue;
      }
      const bool mutation = step.contains("mutation");
      const std::string name = mutation ? step["mutation"] : step["query"];
      auto result = mutation ? backend.mutation(name, args) : backend.query(name, args);
      if (step.contains("expectError")) {
        ASSERT_FALSE(result.ok()) << "succeeded with " << result->dump();
        // A string must appear somewhere in the error message; with any other value, it is enough
        // that the call failed.
        if (step["expectError"].is_string()) {
          EXPECT_NE(result.error().find(step["expectError"].get<std::string>()), std::string::npos) << result.error();
        }
        continue;
      }
      ASSERT_TRUE(result.ok()) << result.error();
      if (step.contains("expect")) {
        EXPECT_TRUE(matches(step["expect"], *result)) << "got " << result->dump();
      } else {
        // A step that states no expectation must return null, so a function that begins to return
        // something is noticed.
        EXPECT_EQ(*result, nullptr);
      }
    }
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace vantly
