/*
 * Keeps the identity key, goals, streaks, snapshots and settings in one SQLite file. Opening
 * checks an existing file before changing it, moves a damaged one aside and tries once more, then
 * sets the journal mode and brings the schema up to date. After that each method prepares a
 * statement, binds its values, steps it and turns a failure into text through database_error.
 * Methods that decide on a write by what is already stored do both inside one Transaction, and
 * stored times come from clock_ in milliseconds.
 */
#include "services/backend_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "services/identity.h"
#include "services/record_log.h"
#include "services/streak.h"
#include "services/system_io.h"

namespace vantly {
namespace {

// "Vntl": marks the file as ours, so another program's database is refused.
constexpr int application_id = 0x566E746C;
// The history keeps one snapshot per startup and this period (see record_snapshot).
constexpr std::int64_t snapshot_period_ms = 3'600'000;

// Step N brings a store from schema version N to N + 1. Append only.
constexpr const char* migrations[] = {
    R"sql(
    CREATE TABLE identity (
      id INTEGER PRIMARY KEY CHECK (id = 1),
      identity_key TEXT NOT NULL,
      created_at INTEGER NOT NULL
    );
    CREATE TABLE goals (
      identity TEXT NOT NULL,
      startup_slug TEXT NOT NULL,
      target_mrr REAL NOT NULL,
      achieved_at INTEGER,
      updated_at INTEGER NOT NULL,
      PRIMARY KEY (identity, startup_slug)
    );
    CREATE TABLE streaks (
      identity TEXT NOT NULL,
      startup_slug TEXT NOT NULL,
      current_streak INTEGER NOT NULL,
      longest_streak INTEGER NOT NULL,
      last_mrr REAL NOT NULL,
      last_direction TEXT NOT NULL,
      last_day INTEGER NOT NULL,
      PRIMARY KEY (identity, startup_slug)
    );
    CREATE TABLE snapshots (
      id INTEGER PRIMARY KEY,
      identity TEXT NOT NULL,
      startup_slug TEXT NOT NULL,
      mrr REAL NOT NULL,
      customers REAL NOT NULL,
      recorded_at INTEGER NOT NULL
    );
    CREATE INDEX snapshots_by_startup ON snapshots (identity, startup_slug, recorded_at);
    CREATE TABLE settings (
      identity TEXT PRIMARY KEY,
      startup_slugs TEXT NOT NULL,
      notifications INTEGER NOT NULL,
      refresh_interval REAL,
      autostart INTEGER NOT NULL,
      has_stored_api_key INTEGER NOT NULL DEFAULT 0,
      updated_at INTEGER NOT NULL
    );
    )sql",
    // The other figures of a report, so that its history can be exported whole.
    R"sql(
    ALTER TABLE snapshots ADD COLUMN last30d REAL;
    ALTER TABLE snapshots ADD COLUMN total_revenue REAL;
    ALTER TABLE snapshots ADD COLUMN growth30d REAL;
    )sql",
};
// Adding a migration without raising backend_schema_version, or the reverse, stops the build;
// migrate() indexes the array by version and relies on the two matching.
static_assert(std::size(migrations) == backend_schema_version);

// One prepared statement; values are only ever bound, never spliced in.
class Statement {
 public:
  // A failed prepare is only remembered in status_. Later binds and steps then do nothing, so
  // callers can chain them and test once at the end.
  Statement(sqlite3* db, const char* sql) {
    status_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  // Finalizing a null statement, as after a failed prepare, is a no-op in SQLite.
  ~Statement() { sqlite3_finalize(stmt_); }
  // A copy would finalize the same statement twice.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(std::string_view text) {
    // SQLite numbers parameters from 1, hence the increment before use; calls must follow the
    // order of the question marks. SQLITE_TRANSIENT makes SQLite copy the text, so the caller's
    // string may go away before the step.
    if (ok()) status_ = sqlite3_bind_text(stmt_, ++index_, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(double value) {
    if (ok()) status_ = sqlite3_bind_double(stmt_, ++index_, value);
    return *this;
  }
  Statement& bind(std::int64_t value) {
    if (ok()) status_ = sqlite3_bind_int64(stmt_, ++index_, value);
    return *this;
  }
  // SQLite has no boolean type, so 0 or 1 is stored. A bare string literal would also pick this
  // overload, as pointer to bool beats the conversion to string_view; pass text as a string or
  // string_view.
  Statement& bind(bool value) { return bind(static_cast<std::int64_t>(value ? 1 : 0)); }
  Statement& bind(std::optional<double> value) {
    if (value) return bind(*value);
    // NULL still uses up a position, so the values bound after it stay aligned with their
    // placeholders.
    if (ok()) status_ = sqlite3_bind_null(stmt_, ++index_);
    return *this;
  }

  // Advances to the next row; false at the end or on an error (see ok()).
  bool next_row() {
    if (!ok()) return false;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    // Reaching the end leaves status_ alone. That is how a caller whose loop has stopped tells the
    // last row from a failure.
    if (rc != SQLITE_DONE) status_ = rc;
    return false;
  }
  // For statements that return no rows, where a single step does all the work.
  bool run() {
    next_row();
    return ok();
  }

  bool ok() const { return status_ == SQLITE_OK; }
  // Columns count from 0, unlike parameters, and may be read only after next_row() has returned
  // true. The numeric readers turn NULL into 0, so nullable columns need this test first.
  bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::string text(int column) const {
    const auto* p = sqlite3_column_text(stmt_, column);
    // The byte count is asked for after the text, because fetching the text may convert it and
    // change its length. Using the count keeps embedded zero bytes; NULL comes back as an empty
    // string.
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string();
  }
  double real(int column) const { return sqlite3_column_double(stmt_, column); }
  std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int status_ = SQLITE_OK;
  int index_ = 0;
};

// A write transaction that rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) {
    // IMMEDIATE takes the write lock now instead of at the first write, so what is read inside the
    // transaction cannot be changed by another connection before the write that depends on it.
    began_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~Transaction() {
    // Covers the early returns between BEGIN and COMMIT, so methods need no cleanup of their own.
    // Callers build their error text before this runs, so the rollback cannot replace the message.
    if (began_ && !committed_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  bool began() const { return began_; }
  bool commit() {
    // A COMMIT that fails leaves the flag false, and the destructor then rolls back.
    committed_ = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    return committed_;
  }

 private:
  sqlite3* db_;
  bool began_ = false;
  bool committed_ = false;
};

std::string untouched(const std::filesystem::path& file, std::string_view what) {
  return "The local backend store " + file.string() + " " + std::string(what) +
         "; it was left untouched. Move it away to start a new one.";
}

Result<std::int64_t> pragma_integer(sqlite3* db, const char* sql) {
  Statement read(db, sql);
  if (!read.next_row()) return fail(sqlite3_errmsg(db));
  return read.integer(0);
}

bool is_busy(int code) { return code == SQLITE_BUSY || code == SQLITE_LOCKED; }

// Why a read of the file failed: damage, or something passing (a lock held
// by another program) that must never be taken for damage.
Status read_failure(sqlite3* db, const std::filesystem::path& file, std::string_view what, bool& damaged) {
  // The code belongs to the connection's latest call, so this has to follow the failed read with
  // no other SQLite call between.
  const int code = sqlite3_errcode(db);
  if (is_busy(code)) return fail("The local backend store " + file.string() + " " + std::string(kStoreInUse));
  if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
    damaged = true;
    return fail(untouched(file, what));
  }
  return fail("The local backend store " + file.string() + " could not be read: " + sqlite3_errmsg(db));
}

// Refuses files that are not ours or not whole; says which, by name, and
// sets `damaged` when the file is damaged or not a database at all.
Status check_store_file(sqlite3* db, const std::filesystem::path& file, bool& damaged) {
  // SQLite opens files lazily; this is the first statement to read the header, so a file that is
  // no database shows up here and not at sqlite3_open_v2.
  auto app = pragma_integer(db, "PRAGMA application_id");
  if (!app) return read_failure(db, file, "is damaged or not a database", damaged);
  auto tables = pragma_integer(db, "SELECT count(*) FROM sqlite_schema");
  if (!tables) return read_failure(db, file, "is damaged or not a database", damaged);
  // A newly created file has id 0 and no tables, and passes. Id 0 with even one schema entry is
  // taken for someone else's database, as is any other id.
  if (*app != application_id && !(*app == 0 && *tables == 0))
    return fail(untouched(file, "belongs to another program"));

  Statement check(db, "PRAGMA quick_check");
  if (!check.next_row()) return read_failure(db, file, "is damaged", damaged);
  // quick_check reports damage as ordinary rows, with no SQLite error, so the flag has to be set
  // here and not through read_failure.
  if (check.text(0) != "ok") {
    damaged = true;
    return fail(untouched(file, "is damaged"));
  }

  auto version = pragma_integer(db, "PRAGMA user_version");
  if (!version) return read_failure(db, file, "is damaged", damaged);
  // damaged stays false, so open() refuses this file and leaves it in place instead of moving it
  // aside.
  if (*version > backend_schema_version)
    return fail(untouched(file, "was written by a newer version of Vantly"));
  return ok();
}

// Renames the damaged store and its journal files to "<name>.damaged-<UTC
// time>[-N]<suffix>"; the journal must go with it, or it would be replayed
// into the new store. Yields the new name of the store.
Result<std::filesystem::path> move_damaged_store_aside(const std::filesystem::path& file, std::int64_t now_ms) {
  // The stamp has whole seconds: a now_ms of 86,400,000 becomes 86,400 and then
  // "19700102T000000Z".
  const std::time_t seconds = static_cast<std::time_t>(now_ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string base = file.string() + ".damaged-" + stamp;
  std::error_code error;
  // Two moves within one second would get the same name, so the second ends in "-2". The -wal name
  // is tested too, so that a journal left there is neither overwritten nor paired with this store.
  for (int n = 2; std::filesystem::exists(base, error) || std::filesystem::exists(base + "-wal", error); ++n) {
    base = file.string() + ".damaged-" + stamp + "-" + std::to_string(n);
  }
  // The store itself goes last, so if moving a journal fails it still has its own name and open()
  // reports the failure without starting a new one. The suffix follows the new base name, which is
  // where SQLite looks for a database's journal.
  for (const char* suffix : {"-wal", "-shm", ""}) {
    const std::string from = file.string() + suffix;
    if (!std::filesystem::exists(from, error)) continue;
    if (::rename(from.c_str(), (base + suffix).c_str()) != 0)
      return fail("It could not be moved aside: " + system_error_message(errno));
  }
  return std::filesystem::path(base);
}

Status migrate(sqlite3* db, const std::filesystem::path& file) {
  auto version = pragma_integer(db, "PRAGMA user_version");
  if (!version) return version.failure();
  // The usual case for an existing store; returning here avoids taking the write lock at every
  // start.
  if (*version == backend_schema_version) return ok();
  Transaction transaction(db);
  if (!transaction.began()) return fail(sqlite3_errmsg(db));
  // A new file has version 0 and runs every step; a store at version 1 runs only migrations[1].
  for (auto step = *version; step < backend_schema_version; ++step) {
    // Each entry holds several statements, which sqlite3_exec runs in turn. Schema changes are
    // transactional in SQLite, so a failure in a later step also undoes the earlier ones.
    if (sqlite3_exec(db, migrations[step], nullptr, nullptr, nullptr) != SQLITE_OK)
      return fail("The local backend store " + file.string() + " could not be upgraded: " + sqlite3_errmsg(db));
  }
  // Pragmas take no parameters; both values are this build's constants.
  const std::string stamp = "PRAGMA application_id = " + std::to_string(application_id) +
                            "; PRAGMA user_version = " + std::to_string(backend_schema_version);
  // The version is written in the same transaction as the tables, so a store never claims a schema
  // it does not have.
  if (sqlite3_exec(db, stamp.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK || !transaction.commit())
    return fail(sqlite3_errmsg(db));
  return ok();
}

}  // namespace

// Wall-clock time since the Unix epoch. It can step back when the system clock is set, so stored
// times are not sure to rise.
std::int64_t system_clock_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Result<BackendStore> BackendStore::open(const std::filesystem::path& file, Clock clock) {
  bool damaged = false;
  // The clock is passed as a copy because it is needed again for the name of the moved file and
  // for the second attempt.
  auto store = open_file(file, clock, damaged);
  // A store that is in use, foreign, newer or otherwise unreadable is reported and left where it
  // is; only damage goes on to the move. open_file has closed its connection by now, so the files
  // can be renamed.
  if (store || !damaged) return store;
  // A damaged store is kept, under another name, and a new one started: the
  // goals and streaks start afresh rather than fail on every call.
  auto kept = move_damaged_store_aside(file, clock());
  // Both reasons are given: what is wrong with the store, and why it could not be moved.
  if (!kept) return fail(store.error() + " " + kept.error());
  // The caller sees a successful open with empty data, so this record is the only notice of the
  // replacement given here.
  write_record(RecordLevel::warn, kBackendLogTarget,
               "The local backend store " + file.string() + " was damaged; it was kept as " + kept->string() +
                   " and a new one was started");
  // There is just one retry; a second failure is returned whatever damaged says.
  return open_file(file, std::move(clock), damaged);
}

Result<BackendStore> BackendStore::open_file(const std::filesystem::path& file, Clock clock, bool& damaged) {
  std::error_code error;
  if (file.has_parent_path()) {
    // An existing folder is not an error here.
    std::filesystem::create_directories(file.parent_path(), error);
    if (error)
      return fail("The folder of the local backend store " + file.parent_path().string() +
                  " could not be created: " + error.message());
  }
  // Only a missing file may be created; an existing one is opened as it is.
  const bool exists = std::filesystem::exists(file, error);
  // NOMUTEX turns off SQLite's own locking of the connection, so a store must not be used from two
  // threads at the same time.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (!exists) flags |= SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    // SQLite usually hands back a handle even when opening fails, and it must be closed after its
    // message has been copied. Without memory the handle is null, which sqlite3_close accepts.
    sqlite3_close(db);
    return fail("The local backend store " + file.string() + " could not be opened: " + message);
  }
  // Owner-only access is set before the journal exists, because SQLite gives its journal files the
  // permissions of the database. An existing file keeps the mode it has.
  if (!exists) chmod(file.c_str(), 0600);
  // A statement that meets another program's lock waits up to two seconds before it fails as busy.
  sqlite3_busy_timeout(db, 2000);
  // With extended codes off, variants such as SQLITE_BUSY_SNAPSHOT arrive as plain SQLITE_BUSY,
  // which the comparisons in is_busy, read_failure and database_error depend on.
  sqlite3_extended_result_codes(db, 0);
  // Until the file has passed its checks, closing must not fold a journal
  // into it (or delete the journal): a refused file stays as it was.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

  // From here the store owns the connection, so the returns below close it.
  BackendStore store(db, file, std::move(clock));
  if (auto checked = check_store_file(db, file, damaged); !checked) return checked.failure();
  // The file is accepted, so closing may fold the journal back in as usual.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  // In WAL mode readers go on while one connection writes. With NORMAL a power cut may lose the
  // latest commits but does not corrupt the file. The mode is written into the file, so this has
  // to wait until the checks have passed.
  if (sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr) !=
      SQLITE_OK)
    return fail("The local backend store " + file.string() + " could not be opened: " + sqlite3_errmsg(db));
  if (auto migrated = migrate(db, file); !migrated) return migrated.failure();
  return store;
}

BackendStore::BackendStore(sqlite3* db, std::filesystem::path file, Clock clock)
    : db_(db), file_(std::move(file)), clock_(std::move(clock)) {}

// The source is left with a null connection, so its destructor closes nothing.
BackendStore::BackendStore(BackendStore&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), file_(std::move(other.file_)), clock_(std::move(other.clock_)) {}

BackendStore& BackendStore::operator=(BackendStore&& other) noexcept {
  // Without this test, moving a store onto itself would close its own connection.
  if (this != &other) {
    sqlite3_close(db_);
    db_ = std::exchange(other.db_, nullptr);
    file_ = std::move(other.file_);
    clock_ = std::move(other.clock_);
  }
  return *this;
}

BackendStore::~BackendStore() { sqlite3_close(db_); }

// doing completes the sentence "could not ...", as in "save the goal". It reads the connection's
// last error, so it must be called before any other statement runs on db_.
Error BackendStore::database_error(std::string_view doing) const {
  const int code = sqlite3_errcode(db_);
  std::string why = sqlite3_errmsg(db_);
  if (is_busy(code)) why = "it " + std::string(kStoreInUse) + " (" + why + ")";
  // The file is named in this case, as its path is what the user needs to put the permissions
  // right.
  if (code == SQLITE_READONLY) why = file_.string() + " cannot be written (" + why + ")";
  return fail("The local backend store could not " + std::string(doing) + ": " + why);
}

Result<std::string> BackendStore::identity_key(std::optional<std::string_view> earlier) {
  // Read without a write lock first, so that a store another program holds
  // (or a read-only one) still knows who it belongs to.
  {
    Statement read(db_, "SELECT identity_key FROM identity WHERE id = 1");
    if (read.next_row()) return read.text(0);
    if (!read.ok()) return database_error("read the identity");
  }
  // Another program may have stored a key since the first read, so the table is read again under
  // the write lock. Its key then wins; an insert would fail, as the table admits only the row with
  // id 1.
  Transaction transaction(db_);
  if (!transaction.began()) return database_error("keep the identity");
  {
    Statement read(db_, "SELECT identity_key FROM identity WHERE id = 1");
    // This return rolls back a transaction that has written nothing.
    if (read.next_row()) return read.text(0);
    if (!read.ok()) return database_error("read the identity");
  }
  // An earlier key is adopted only when the store has none yet and the key has the accepted form;
  // otherwise a new one is made.
  std::string key = earlier && is_identity_key(*earlier) ? std::string(*earlier) : make_identity_key();
  Statement write(db_, "INSERT INTO identity (id, identity_key, created_at) VALUES (1, ?, ?)");
  if (!write.bind(key).bind(clock_()).run() || !transaction.commit())
    return database_error("keep the identity");
  return key;
}

Result<std::vector<Goal>> BackendStore::get_goals(std::string_view identity) {
  Statement read(db_,
                 "SELECT startup_slug, target_mrr, achieved_at FROM goals WHERE identity = ? ORDER BY startup_slug");
  read.bind(identity);
  std::vector<Goal> goals;
  while (read.next_row()) {
    Goal goal{read.text(0), read.real(1), std::nullopt};
    // NULL means not reached yet, which a plain integer read would turn into time 0.
    if (!read.is_null(2)) goal.achieved_at = read.integer(2);
    goals.push_back(std::move(goal));
  }
  // Rows gathered before an error are dropped, so a caller never takes a partial list for the
  // whole one.
  if (!read.ok()) return database_error("read the goals");
  return goals;
}

Result<std::vector<Streak>> BackendStore::get_streaks(std::string_view identity) {
  Statement read(db_,
                 "SELECT startup_slug, current_streak, longest_streak, last_mrr, last_direction FROM streaks "
                 "WHERE identity = ? ORDER BY startup_slug");
  read.bind(identity);
  std::vector<Streak> streaks;
  while (read.next_row())
    streaks.push_back(Streak{read.text(0), read.integer(1), read.integer(2), read.real(3), read.text(4)});
  if (!read.ok()) return database_error("read the streaks");
  return streaks;
}

Status BackendStore::set_goal(std::string_view identity, std::string_view slug, double target_mrr) {
  // Setting a goal again clears achieved_at even when the target is unchanged, so that it can be
  // reached anew.
  Statement write(db_,
                  "INSERT INTO goals (identity, startup_slug, target_mrr, achieved_at, updated_at) "
                  "VALUES (?, ?, ?, NULL, ?) ON CONFLICT (identity, startup_slug) DO UPDATE SET "
                  "target_mrr = excluded.target_mrr, achieved_at = NULL, updated_at = excluded.updated_at");
  if (!write.bind(identity).bind(slug).bind(target_mrr).bind(clock_()).run())
    return database_error("save the goal");
  return ok();
}

Status BackendStore::remove_goal(std::string_view identity, std::string_view slug) {
  // Removing a goal that does not exist succeeds. The startup's streak and snapshots are kept.
  Statement write(db_, "DELETE FROM goals WHERE identity = ? AND startup_slug = ?");
  if (!write.bind(identity).bind(slug).run()) return database_error("remove the goal");
  return ok();
}

Status BackendStore::record_snapshot(std::string_view identity, std::string_view slug, double mrr,
                                     double customers, const SnapshotExtras& extras) {
  // The update and the insert that may follow are one decision; without the lock two writers could
  // both find no snapshot for this hour and both add one.
  Transaction transaction(db_);
  if (!transaction.began()) return database_error("record the snapshot");
  const std::int64_t now = clock_();
  // Rounds down to the hour: for 7,500,000 the remainder is 300,000 and the start 7,200,000.
  // Adding the period before the second remainder keeps this right for negative times: -1 gives
  // -3,600,000, not 0.
  const std::int64_t hour_start = now - ((now % snapshot_period_ms) + snapshot_period_ms) % snapshot_period_ms;
  // The newest snapshot, when it falls in this hour, takes the new figures.
  Statement replace(db_,
                    "UPDATE snapshots SET mrr = ?, customers = ?, recorded_at = ?, last30d = ?, total_revenue = ?, "
                    "growth30d = ? WHERE rowid = (SELECT rowid FROM snapshots WHERE identity = ? AND startup_slug = ? "
                    "ORDER BY recorded_at DESC LIMIT 1) AND recorded_at >= ? AND recorded_at < ?");
  // The order follows the SQL text: the six new values, then the identity and slug of the
  // subquery, then the bounds of the hour.
  replace.bind(mrr).bind(customers).bind(now).bind(extras.last30d).bind(extras.total_revenue).bind(extras.growth30d);
  if (!replace.bind(identity).bind(slug).bind(hour_start).bind(hour_start + snapshot_period_ms).run())
    return database_error("record the snapshot");
  // Counts the rows of the update just run, so it must be read before another write. Zero means
  // that the newest snapshot lies outside this hour, or that there is none.
  if (sqlite3_changes(db_) == 0) {
    Statement write(db_,
                    "INSERT INTO snapshots (identity, startup_slug, mrr, customers, recorded_at, last30d, total_revenue, "
                    "growth30d) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    write.bind(identity).bind(slug).bind(mrr).bind(customers).bind(now);
    if (!write.bind(extras.last30d).bind(extras.total_revenue).bind(extras.growth30d).run())
      return database_error("record the snapshot");
  }
  if (!transaction.commit()) return database_error("record the snapshot");
  return ok();
}

Status BackendStore::update_streak(std::string_view identity, std::string_view slug, double current_mrr) {
  Transaction transaction(db_);
  if (!transaction.began()) return database_error("update the streak");
  std::optional<StreakState> previous;
  {
    // Reading stops after one row, which leaves the statement active; the block finalizes it
    // before the write and the commit.
    Statement read(db_,
                   "SELECT current_streak, longest_streak, last_mrr, last_direction, last_day FROM streaks "
                   "WHERE identity = ? AND startup_slug = ?");
    read.bind(identity).bind(slug);
    // Without a row previous stays empty, which tells advance_streak that this is the first figure
    // for the startup.
    if (read.next_row())
      previous = StreakState{read.integer(0), read.integer(1), read.real(2), read.text(3), read.integer(4)};
    if (!read.ok()) return database_error("update the streak");
  }
  // The rules for a streak live in advance_streak; this method only loads the old state and stores
  // the new one. The time is passed as a UTC day, so the user's time zone plays no part.
  const StreakState next = advance_streak(previous, current_mrr, utc_day(clock_()));
  Statement write(db_,
                  "INSERT INTO streaks (identity, startup_slug, current_streak, longest_streak, last_mrr, "
                  "last_direction, last_day) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (identity, startup_slug) "
                  "DO UPDATE SET current_streak = excluded.current_streak, longest_streak = excluded.longest_streak, "
                  "last_mrr = excluded.last_mrr, last_direction = excluded.last_direction, "
                  "last_day = excluded.last_day");
  write.bind(identity).bind(slug).bind(next.current_streak).bind(next.longest_streak).bind(next.last_mrr);
  if (!write.bind(std::string_view(next.last_direction)).bind(next.last_day).run() || !transaction.commit())
    return database_error("update the streak");
  return ok();
}

Status BackendStore::mark_goal_achieved(std::string_view identity, std::string_view slug) {
  // The IS NULL test keeps the first time a goal was reached. A repeated call, or one for a
  // startup without a goal, changes nothing and still succeeds.
  Statement write(db_,
                  "UPDATE goals SET achieved_at = ? WHERE identity = ? AND startup_slug = ? AND achieved_at IS NULL");
  if (!write.bind(clock_()).bind(identity).bind(slug).run()) return database_error("mark the goal reached");
  return ok();
}

Result<std::optional<SettingsRecord>> BackendStore::get_settings(std::string_view identity) {
  Statement read(db_,
                 "SELECT startup_slugs, notifications, refresh_interval, autostart, has_stored_api_key "
                 "FROM settings WHERE identity = ?");
  read.bind(identity);
  // No row and a failed read look alike here, so ok() has to separate them. Having no settings is
  // a success with an empty optional.
  if (!read.next_row()) {
    if (!read.ok()) return database_error("read the settings");
    return std::optional<SettingsRecord>();
  }
  SettingsRecord record;
  // Parsing with exceptions off gives a discarded value for broken text, which is no array; the
  // list then stays empty and the other settings can still be read. Entries that are not strings
  // are skipped.
  const auto slugs = nlohmann::json::parse(read.text(0), nullptr, false);
  if (slugs.is_array())
    for (const auto& slug : slugs)
      if (slug.is_string()) record.saved.startup_slugs.push_back(slug.get<std::string>());
  record.saved.notifications = read.integer(1) != 0;
  if (!read.is_null(2)) record.saved.refresh_interval = read.real(2);
  record.saved.autostart = read.integer(3) != 0;
  record.has_stored_api_key = read.integer(4) != 0;
  return std::optional<SettingsRecord>(std::move(record));
}

Status BackendStore::save_settings(std::string_view identity, const SettingsChange& settings) {
  const std::string slugs = nlohmann::json(settings.startup_slugs).dump();
  // has_stored_api_key is not in the statement: a new row gets the column's default of 0, and an
  // existing row keeps its flag.
  Statement write(db_,
                  "INSERT INTO settings (identity, startup_slugs, notifications, refresh_interval, autostart, "
                  "updated_at) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (identity) DO UPDATE SET "
                  "startup_slugs = excluded.startup_slugs, notifications = excluded.notifications, "
                  "refresh_interval = excluded.refresh_interval, autostart = excluded.autostart, "
                  "updated_at = excluded.updated_at");
  write.bind(identity).bind(std::string_view(slugs)).bind(settings.notifications).bind(settings.refresh_interval);
  if (!write.bind(settings.autostart).bind(clock_()).run()) return database_error("save the settings");
  return ok();
}

Status BackendStore::purge_stored_api_key(std::string_view identity) {
  // Clears the flag alone; the table has no column for a key itself. An identity without settings
  // is no error.
  Statement write(db_, "UPDATE settings SET has_stored_api_key = 0 WHERE identity = ?");
  if (!write.bind(identity).run()) return database_error("purge the stored API key");
  return ok();
}

Result<std::vector<Snapshot>> BackendStore::get_snapshots(std::string_view identity, std::string_view slug,
                                                         std::int64_t since, std::optional<std::int64_t> limit) {
  // Newest first so that a limit keeps the latest; turned around below. A
  // negative LIMIT is no limit to SQLite.
  Statement read(db_,
                 "SELECT startup_slug, mrr, customers, recorded_at, last30d, total_revenue, growth30d FROM snapshots "
                 "WHERE identity = ? AND startup_slug = ? AND recorded_at >= ? "
                 "ORDER BY recorded_at DESC, id DESC LIMIT ?");
  // Without a limit -1 is bound, so one SQL text serves both cases.
  read.bind(identity).bind(slug).bind(since).bind(limit.value_or(-1));
  std::vector<Snapshot> snapshots;
  // Snapshots recorded before these columns were added hold NULL in them, and that has to stay
  // distinct from a figure of 0.
  const auto optional_real = [&read](int column) {
    return read.is_null(column) ? std::nullopt : std::optional<double>(read.real(column));
  };
  while (read.next_row())
    snapshots.push_back(Snapshot{read.text(0), read.real(1), read.real(2), read.integer(3),
                                 SnapshotExtras{optional_real(4), optional_real(5), optional_real(6)}});
  if (!read.ok()) return database_error("read the snapshots");
  // Callers get the oldest first. With snapshots at 10, 20 and 30 and a limit of 2, the query
  // yields 30 and 20, and the result is 20, 30.
  std::reverse(snapshots.begin(), snapshots.end());
  return snapshots;
}

}  // namespace vantly
