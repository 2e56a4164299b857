#pragma once
// The local backend: goals, day streaks, MRR snapshots and the settings
// record of each identity in one SQLite file, plus the identity key of this
// machine. It answers the same ten functions as the hosted backend.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

struct sqlite3;

namespace vantly {

struct Goal {
  std::string startup_slug;
  double target_mrr = 0;
  std::optional<std::int64_t> achieved_at;  // ms since the epoch
};

struct Streak {
  std::string startup_slug;
  std::int64_t current_streak = 0;
  std::int64_t longest_streak = 0;
  double last_mrr = 0;
  std::string last_direction;
};

// The figures a report carries besides MRR and customers; older reports
// and older clients leave them out.
struct SnapshotExtras {
  std::optional<double> last30d;
  std::optional<double> total_revenue;
  std::optional<double> growth30d;
};

struct Snapshot {
  std::string startup_slug;
  double mrr = 0;
  double customers = 0;
  std::int64_t recorded_at = 0;
  SnapshotExtras extras;
};

// What the Preferences window saves; the interval is absent when the stored
// setting is not a number.
struct SettingsChange {
  std::vector<std::string> startup_slugs;
  bool notifications = false;
  std::optional<double> refresh_interval;
  bool autostart = false;
};

struct SettingsRecord {
  SettingsChange saved;
  bool has_stored_api_key = false;  // a key copy left by older versions
};

// Milliseconds since the epoch; tests pass their own.
using Clock = std::function<std::int64_t()>;
std::int64_t system_clock_ms();

// The log target of the store's own records.
inline constexpr std::string_view kBackendLogTarget = "vantly::backend";

// Why a read or write waited in vain: another connection holds the file.
inline constexpr std::string_view kStoreInUse = "is in use by another program; try again in a moment";

// The schema version this build writes.
inline constexpr int backend_schema_version = 2;

class BackendStore {
 public:
  // Opens the store, creating it (and its folder) when missing. A file that
  // is damaged or not a database is kept under another name (with its
  // journal) and a new store started in its place. Another program's
  // database or one from a newer version is refused with a message naming
  // it, and left untouched; so is a store another program holds locked.
  static Result<BackendStore> open(const std::filesystem::path& file, Clock clock = system_clock_ms);

  BackendStore(BackendStore&& other) noexcept;
  BackendStore& operator=(BackendStore&& other) noexcept;
  BackendStore(const BackendStore&) = delete;
  BackendStore& operator=(const BackendStore&) = delete;
  ~BackendStore();

  // This machine's identity key, kept from the first call: `earlier` when it
  // is one (the key an earlier store had), else a new one.
  Result<std::string> identity_key(std::optional<std::string_view> earlier = std::nullopt);

  Result<std::vector<Goal>> get_goals(std::string_view identity);
  Result<std::vector<Streak>> get_streaks(std::string_view identity);
  // Creates or replaces the goal; a replaced goal starts unreached again.
  Status set_goal(std::string_view identity, std::string_view slug, double target_mrr);
  Status remove_goal(std::string_view identity, std::string_view slug);
  // Keeps one snapshot per startup and clock hour (UTC), holding the hour's
  // latest report: a refresh every few seconds or minutes would otherwise
  // grow the history, and every read of it, without bound.
  Status record_snapshot(std::string_view identity, std::string_view slug, double mrr, double customers,
                         const SnapshotExtras& extras = {});
  Status update_streak(std::string_view identity, std::string_view slug, double current_mrr);
  // Stamps the goal as reached once; later calls keep the first stamp.
  Status mark_goal_achieved(std::string_view identity, std::string_view slug);
  Result<std::optional<SettingsRecord>> get_settings(std::string_view identity);
  Status save_settings(std::string_view identity, const SettingsChange& settings);
  Status purge_stored_api_key(std::string_view identity);

  // One startup's snapshots recorded at or after `since` (ms since the
  // epoch), oldest first; with a limit, only the newest that many.
  Result<std::vector<Snapshot>> get_snapshots(std::string_view identity, std::string_view slug,
                                              std::int64_t since = 0, std::optional<std::int64_t> limit = {});

 private:
  BackendStore(sqlite3* db, std::filesystem::path file, Clock clock);
  static Result<BackendStore> open_file(const std::filesystem::path& file, Clock clock, bool& damaged);
  Error database_error(std::string_view doing) const;

  sqlite3* db_ = nullptr;
  std::filesystem::path file_;
  Clock clock_;
};

}  // namespace vantly
