// How 30-day growth, goals and streaks read on the cards. One source for the
// arrows and rounding, shared by the popover, the detail page and the share card.

import { goalProgress } from "../logic/goals";
import { formatCompact, formatCurrency, type Goal, type Streak } from "./logic";

export type Direction = "up" | "down";

/** The absolute growth as shown: no decimals, halves away from zero. */
function shownGrowth(growth30d: number): number {
  return Math.round(Math.abs(growth30d));
}

/** Growth that shows as 0% is flat, whichever side of zero it lies. */
export function growthDirection(growth30d: number): Direction | "flat" {
  if (shownGrowth(growth30d) === 0) return "flat";
  return growth30d < 0 ? "down" : "up";
}

/** "↑" or "↓", and nothing for flat growth. */
export function growthArrow(growth30d: number): string {
  const direction = growthDirection(growth30d);
  return direction === "flat" ? "" : direction === "down" ? "↓" : "↑";
}

/** The absolute growth and "%", for example "12%" or "0%". */
export function growthFigure(growth30d: number): string {
  return `${shownGrowth(growth30d)}%`;
}

/** The badge text, for example "↑ 12%", "↓ 3%" or a flat "0%". */
export function growthBadgeText(growth30d: number): string {
  const arrow = growthArrow(growth30d);
  return arrow ? `${arrow} ${growthFigure(growth30d)}` : growthFigure(growth30d);
}

/** The trend glyph's direction, or none when growth is flat. */
export function trendDirection(growth30d: number): Direction | null {
  const direction = growthDirection(growth30d);
  return direction === "flat" ? null : direction;
}

/** Goal progress in percent, capped at 100. */
export function goalPercent(mrr: number, goal: Goal): number {
  return goalProgress(mrr, goal.targetMrr);
}

export function goalAchieved(goal: Goal): boolean {
  return goal.achievedAt !== undefined && goal.achievedAt !== null;
}

/** "42% → $5.0k", or "🎯 → $5.0k" once the goal is marked achieved. */
export function goalLabel(mrr: number, goal: Goal): string {
  const head = goalAchieved(goal) ? "🎯" : `${Math.round(goalPercent(mrr, goal))}%`;
  return `${head} → ${formatCompact(goal.targetMrr)}`;
}

export function goalTooltip(goal: Goal): string {
  return `Goal: ${formatCurrency(goal.targetMrr)} MRR — click to edit`;
}

/** The streak's arrow by its last direction; nothing for any other value. */
export function streakArrow(streak: Streak): "↑" | "↓" | "" {
  if (streak.lastDirection === "up") return "↑";
  if (streak.lastDirection === "down") return "↓";
  return "";
}

export function streakShown(streak: Streak | undefined): streak is Streak {
  return streak !== undefined && streak.currentStreak > 0;
}
