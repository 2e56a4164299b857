#pragma once
// The day-streak rule shared with the hosted backend: a streak counts the
// consecutive UTC days on which a startup's MRR was reported.
#include <cstdint>
#include <optional>
#include <string>

namespace vantly {

inline constexpr std::int64_t day_ms = 86'400'000;

struct StreakState {
  std::int64_t current_streak = 0;
  std::int64_t longest_streak = 0;
  double last_mrr = 0;
  std::string last_direction;  // "up", "down" or "flat" before any change
  std::int64_t last_day = 0;   // UTC day number of the last counted report
};

// The UTC day number of a time in milliseconds since the epoch.
std::int64_t utc_day(std::int64_t epoch_ms);

// The streak after a report of `mrr` on UTC day `day`. A report dated before
// the last counted day (the clock went back) counts as that same day, so the
// streak neither grows nor breaks and the next real day still continues it.
StreakState advance_streak(const std::optional<StreakState>& previous, double mrr, std::int64_t day);

}  // namespace vantly
