/*
 * Looks a function up by name in a static table, checks the call's kind and JSON arguments against
 * that table row, then runs the row's lambda on the store and encodes the outcome as JSON. The
 * lambdas read their fields without checking them, so check_args must have passed first. A field a
 * lambda reads therefore has to be declared in its row, and store failures pass through with their
 * kind intact.
 */
#include "services/backend_functions.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "services/identity.h"

namespace vantly {
namespace {

using nlohmann::json;

// Limits that keep one record small; the interface never comes near them.
constexpr std::size_t max_slug_length = 200;
// The messages in field_problem spell the limits out as literals, so a changed limit needs its
// message changed too.
constexpr std::size_t max_slugs = 500;
constexpr std::size_t max_email_length = 320;

// Each value selects one rule in field_problem. The number types differ in what they let through:
// count takes whole numbers above zero, positive_number takes fractions as well, and
// optional_number also takes null.
enum class FieldType { identity_key, email, slug, positive_number, number, boolean, slug_list, optional_number, count };

// Leaving a field out and sending null are separate matters: may_be_left_out covers only absence,
// the type decides on null. So limit may be absent but not null, while refreshInterval may be null
// but not absent.
struct Field {
  std::string_view name;
  FieldType type;
  bool may_be_left_out = false;
};

bool is_slug(const json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return !text.empty() && text.size() <= max_slug_length;
}

// Integers convert to double here, so 5 and 5.0 both pass. A json value built in code can hold NaN
// or infinity, which is_number() alone would accept.
bool is_finite_number(const json& value) { return value.is_number() && std::isfinite(value.get<double>()); }

// The rule a field's value must meet, or empty when it meets it.
std::string field_problem(FieldType type, const json& value) {
  switch (type) {
    case FieldType::identity_key:
      return value.is_string() ? "" : "must be a string";
    case FieldType::email:
      return value.is_string() && value.get_ref<const std::string&>().size() <= max_email_length
                 ? ""
                 : "must be a string of at most 320 characters";
    case FieldType::slug:
      return is_slug(value) ? "" : "must be a non-empty string of at most 200 characters";
    case FieldType::positive_number:
      return is_finite_number(value) && value.get<double>() > 0 ? "" : "must be a positive number";
    case FieldType::number:
      return is_finite_number(value) ? "" : "must be a number";
    case FieldType::boolean:
      return value.is_boolean() ? "" : "must be true or false";
    case FieldType::optional_number:
      return value.is_null() || is_finite_number(value) ? "" : "must be a number or null";
    case FieldType::count:
      // A number written as 3.0 is held as a float and refused. An unsigned value beyond the int64
      // range turns negative in the conversion, so it fails the test against zero as well.
      return value.is_number_integer() && value.get<std::int64_t>() > 0 ? "" : "must be a positive whole number";
    case FieldType::slug_list: {
      // An empty list passes. The size is tested before the elements, so an oversized list is
      // refused without walking it.
      const bool ok = value.is_array() && value.size() <= max_slugs &&
                      std::all_of(value.begin(), value.end(), [](const json& slug) { return is_slug(slug); });
      return ok ? "" : "must be a list of at most 500 slugs";
    }
  }
  // The listed types all return above; a value outside the enum ends here and is refused rather
  // than let through.
  return "is not understood";
}

// check_args puts these before the function's own fields, so a call to goals.getGoals, whose row
// lists no fields, must still carry both.
constexpr Field identity_fields[] = {{"identityKey", FieldType::identity_key}, {"email", FieldType::email}};

// What a table lambda gets to work with. Both members are references, so a Call must not outlive
// the arguments or the store. The accessors use at() and get(), which throw on a missing key or a
// wrong type; the checks made beforehand are what keep that from happening.
struct Call {
  BackendStore& store;
  const json& args;
  std::string identity() const { return args.at("identityKey").get<std::string>(); }
  std::string slug() const { return args.at("startupSlug").get<std::string>(); }
  double number(const char* name) const { return args.at(name).get<double>(); }
  // A field that may be left out or null.
  std::optional<double> optional(const char* name) const {
    const auto found = args.find(name);
    // Absent and null mean the same from here on, and both end up as NULL in the store.
    if (found == args.end() || found->is_null()) return std::nullopt;
    return found->get<double>();
  }
};

// A goal not yet reached carries achievedAt as null instead of lacking the key, so the object has
// the same keys either way.
json goal_json(const Goal& goal) {
  return {{"startupSlug", goal.startup_slug},
          {"targetMrr", goal.target_mrr},
          {"achievedAt", goal.achieved_at ? json(*goal.achieved_at) : json(nullptr)}};
}

json streak_json(const Streak& streak) {
  return {{"startupSlug", streak.startup_slug},
          {"currentStreak", streak.current_streak},
          {"longestStreak", streak.longest_streak},
          {"lastMrr", streak.last_mrr},
          {"lastDirection", streak.last_direction}};
}

json optional_number(const std::optional<double>& value) { return value ? json(*value) : json(nullptr); }

// The slug is left out of the result, since the caller named the one startup it asked about.
json snapshot_json(const Snapshot& snapshot) {
  return {{"recordedAt", snapshot.recorded_at},
          {"mrr", snapshot.mrr},
          {"customers", snapshot.customers},
          {"last30d", optional_number(snapshot.extras.last30d)},
          {"totalRevenue", optional_number(snapshot.extras.total_revenue)},
          {"growth30d", optional_number(snapshot.extras.growth30d)}};
}

// No saved settings gives JSON null, not an object of defaults, so a page can tell the two apart.
json settings_json(const std::optional<SettingsRecord>& record) {
  if (!record) return nullptr;
  const auto& saved = record->saved;
  return {{"startupSlugs", saved.startup_slugs},
          {"notifications", saved.notifications},
          {"refreshInterval", saved.refresh_interval ? json(*saved.refresh_interval) : json(nullptr)},
          {"autostart", saved.autostart},
          {"hasStoredApiKey", record->has_stored_api_key}};
}

// Mutations have nothing to return, so success is JSON null.
Result<json> done(const Status& status) {
  if (!status) return status.failure();
  return json(nullptr);
}

// Calls encode only on success; a failure is passed on whole. Encode may be a lambda or a plain
// function such as settings_json.
template <typename T, typename Encode>
Result<json> encoded(const Result<T>& result, Encode encode) {
  if (!result) return result.failure();
  return encode(*result);
}

// One row of the table. run is a plain function pointer, so its lambda cannot capture anything:
// all it needs has to come through Call.
struct BackendFunction {
  std::string_view name;
  BackendFunctionKind kind;
  std::vector<Field> fields;  // besides the identity
  Result<json> (*run)(const Call& call);
};

// The table is a function-local static, built on the first call and shared by later ones; C++
// makes that first construction thread-safe.
const std::vector<BackendFunction>& backend_functions() {
  using K = BackendFunctionKind;
  using T = FieldType;
  static const std::vector<BackendFunction> table = {
      {"goals.getGoals", K::query, {},
       [](const Call& c) {
         return encoded(c.store.get_goals(c.identity()), [](const std::vector<Goal>& goals) {
           json list = json::array();
           for (const auto& goal : goals) list.push_back(goal_json(goal));
           return list;
         });
       }},
      {"goals.getStreaks", K::query, {},
       [](const Call& c) {
         return encoded(c.store.get_streaks(c.identity()), [](const std::vector<Streak>& streaks) {
           json list = json::array();
           for (const auto& streak : streaks) list.push_back(streak_json(streak));
           return list;
         });
       }},
      {"goals.setGoal", K::mutation, {{"startupSlug", T::slug}, {"targetMrr", T::positive_number}},
       [](const Call& c) { return done(c.store.set_goal(c.identity(), c.slug(), c.number("targetMrr"))); }},
      {"goals.removeGoal", K::mutation, {{"startupSlug", T::slug}},
       [](const Call& c) { return done(c.store.remove_goal(c.identity(), c.slug())); }},
      {"goals.recordSnapshot", K::mutation,
       {{"startupSlug", T::slug},
        {"mrr", T::number},
        {"customers", T::number},
        {"last30d", T::optional_number, true},
        {"totalRevenue", T::optional_number, true},
        {"growth30d", T::optional_number, true}},
       [](const Call& c) {
         // The three values are positional and of the same type, so a swap would compile: the
         // order must stay last30d, total_revenue, growth30d.
         const SnapshotExtras extras{c.optional("last30d"), c.optional("totalRevenue"), c.optional("growth30d")};
         return done(
             c.store.record_snapshot(c.identity(), c.slug(), c.number("mrr"), c.number("customers"), extras));
       }},
      {"history.getSnapshots", K::query,
       {{"startupSlug", T::slug}, {"since", T::number}, {"limit", T::count, true}},
       [](const Call& c) {
         // Times before the epoch or past the range of a whole number of ms
         // select everything or nothing; clamp instead of overflowing.
         const double since = std::clamp(c.number("since"), 0.0, 9.0e15);
         std::optional<std::int64_t> limit;
         // contains() is enough here because a null limit has already been refused by the count
         // rule.
         if (c.args.contains("limit")) limit = c.args.at("limit").get<std::int64_t>();
         // Recorded times are whole milliseconds, so rounding up keeps the meaning of "at or
         // after": a since of 1000.2 becomes 1001, and a snapshot at 1000 stays out.
         return encoded(c.store.get_snapshots(c.identity(), c.slug(), static_cast<std::int64_t>(std::ceil(since)), limit),
                        [](const std::vector<Snapshot>& snapshots) {
                          json list = json::array();
                          for (const auto& snapshot : snapshots) list.push_back(snapshot_json(snapshot));
                          return list;
                        });
       }},
      {"goals.updateStreak", K::mutation, {{"startupSlug", T::slug}, {"currentMrr", T::number}},
       [](const Call& c) { return done(c.store.update_streak(c.identity(), c.slug(), c.number("currentMrr"))); }},
      {"goals.markGoalAchieved", K::mutation, {{"startupSlug", T::slug}},
       [](const Call& c) { return done(c.store.mark_goal_achieved(c.identity(), c.slug())); }},
      {"settings.getSettings", K::query, {},
       [](const Call& c) { return encoded(c.store.get_settings(c.identity()), settings_json); }},
      {"settings.saveSettings", K::mutation,
       {{"startupSlugs", T::slug_list},
        {"notifications", T::boolean},
        {"refreshInterval", T::optional_number},
        {"autostart", T::boolean}},
       [](const Call& c) {
         // hasStoredApiKey is not among the accepted fields, so the object that
         // settings.getSettings returns cannot be sent back unchanged; it would fail as an
         // unexpected field.
         SettingsChange change;
         change.startup_slugs = c.args.at("startupSlugs").get<std::vector<std::string>>();
         change.notifications = c.args.at("notifications").get<bool>();
         // With null the assignment is skipped and the interval stays unset.
         if (const auto& interval = c.args.at("refreshInterval"); !interval.is_null())
           change.refresh_interval = interval.get<double>();
         change.autostart = c.args.at("autostart").get<bool>();
         return done(c.store.save_settings(c.identity(), change));
       }},
      {"settings.purgeStoredApiKey", K::mutation, {},
       [](const Call& c) { return done(c.store.purge_stored_api_key(c.identity())); }},
  };
  return table;
}

const char* kind_word(BackendFunctionKind kind) {
  return kind == BackendFunctionKind::query ? "query" : "mutation";
}

// Checks in a fixed order and reports the first problem: the object's shape, the declared fields,
// undeclared fields, then the form of the identity key. The last step reads identityKey as a
// string without testing it, which holds only because the field loop has run.
Status check_args(const BackendFunction& function, const json& args) {
  const std::string prefix = "Invalid arguments for " + std::string(function.name) + ": ";
  if (!args.is_object()) return fail(prefix + "expected an object");
  // The identity fields come first, so a call lacking both identityKey and startupSlug hears about
  // identityKey.
  std::vector<Field> fields(std::begin(identity_fields), std::end(identity_fields));
  fields.insert(fields.end(), function.fields.begin(), function.fields.end());
  for (const auto& field : fields) {
    const auto found = args.find(std::string(field.name));
    if (found == args.end()) {
      if (field.may_be_left_out) continue;
      return fail(prefix + "\"" + std::string(field.name) + "\" is missing");
    }
    if (auto problem = field_problem(field.type, *found); !problem.empty())
      return fail(prefix + "\"" + std::string(field.name) + "\" " + problem);
  }
  for (const auto& item : args.items()) {
    // A plain reference, not a structured binding: clang before 16 cannot capture those.
    const std::string& key = item.key();
    const bool known =
        std::any_of(fields.begin(), fields.end(), [&key](const Field& field) { return field.name == key; });
    // An undeclared field is an error, so a misspelt optional one such as "limt" is reported
    // instead of being ignored and returning everything.
    if (!known) return fail(prefix + "unexpected field \"" + key + "\"");
  }
  // The key is a capability: only keys of the form this program makes are
  // accepted, so a guessed or empty one never reaches another row.
  if (!is_identity_key(args.at("identityKey").get_ref<const std::string&>())) return fail("Invalid identity key");
  return ok();
}

}  // namespace

Result<json> run_backend_function(BackendStore& store, BackendFunctionKind kind, std::string_view name,
                                  const json& args) {
  const auto& table = backend_functions();
  const auto function =
      std::find_if(table.begin(), table.end(), [name](const BackendFunction& f) { return f.name == name; });
  if (function == table.end()) return fail("Unknown backend function \"" + std::string(name) + "\"");
  // The kind is compared before the arguments, so calling goals.setGoal as a query says that it is
  // a mutation, whatever its arguments look like.
  if (function->kind != kind)
    return fail("\"" + std::string(name) + "\" is a " + kind_word(function->kind) + ", not a " + kind_word(kind));
  if (auto checked = check_args(*function, args); !checked) return checked.failure();
  return function->run(Call{store, args});
}

}  // namespace vantly
