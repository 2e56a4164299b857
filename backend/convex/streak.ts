// The day-streak rule, the same as the local store's: a streak counts the
// consecutive UTC days on which a startup's MRR was reported.

export const DAY_MS = 86_400_000;

export interface StreakState {
  currentStreak: number;
  longestStreak: number;
  lastMrr: number;
  lastDirection: string; // "up", "down", or "flat" before any change
  lastDay: number;
}

export function utcDay(epochMs: number): number {
  return Math.floor(epochMs / DAY_MS);
}

// A report dated before the last counted day (the clock went back) counts as
// that same day, so the streak neither grows nor breaks.
export function advanceStreak(previous: StreakState | null, mrr: number, day: number): StreakState {
  if (!previous) return { currentStreak: 1, longestStreak: 1, lastMrr: mrr, lastDirection: "flat", lastDay: day };
  const next = { ...previous };
  if (day === previous.lastDay + 1) {
    next.currentStreak = previous.currentStreak + 1;
    next.lastDay = day;
  } else if (day > previous.lastDay + 1) {
    next.currentStreak = 1;
    next.lastDay = day;
  }
  next.longestStreak = Math.max(previous.longestStreak, next.currentStreak);
  if (mrr > previous.lastMrr) next.lastDirection = "up";
  if (mrr < previous.lastMrr) next.lastDirection = "down";
  next.lastMrr = mrr;
  return next;
}
