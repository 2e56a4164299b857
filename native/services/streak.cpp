/*
 * Turns a report time into a UTC day number and folds one report into the previous streak state,
 * keeping no state of its own.
 */
#include "services/streak.h"

#include <algorithm>

namespace vantly {

std::int64_t utc_day(std::int64_t epoch_ms) {
  std::int64_t day = epoch_ms / day_ms;
  // Division truncates toward zero, so times before the epoch need one step down: -1 ms gives 0,
  // then day -1.
  if (epoch_ms % day_ms < 0) --day;
  return day;
}

StreakState advance_streak(const std::optional<StreakState>& previous, double mrr, std::int64_t day) {
  if (!previous) return StreakState{1, 1, mrr, "flat", day};
  StreakState next = *previous;
  if (day == previous->last_day + 1) {
    next.current_streak = previous->current_streak + 1;
    next.last_day = day;
  } else if (day > previous->last_day + 1) {
    next.current_streak = 1;
    next.last_day = day;
  }
  next.longest_streak = std::max(previous->longest_streak, next.current_streak);
  if (mrr > previous->last_mrr) next.last_direction = "up";
  if (mrr < previous->last_mrr) next.last_direction = "down";
  next.last_mrr = mrr;
  return next;
}

}  // namespace vantly
