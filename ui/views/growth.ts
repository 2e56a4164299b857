// How 30-day growth, goals and streaks read on the cards. One source for the
// arrows and rounding, shared by the popover, the detail page and the share card.

import { formatCompact, formatCurrency, type Goal, type Streak } from "./logic";

export type Direction = "up" | "down";

/** Falling only below zero: a flat startup reads as rising. */
export function growthDirection(growth30d: number): Direction {
  return growth30d < 0 ? "down" : "up";
}

export function growthArrow(growth30d: number): string {
  return growth30d < 0 ? "↓" : "↑";
}

/** The absolute growth, no decimals with halves up, and "%"; "—" at exactly 0. */
export function growthFigure(growth30d: number): string {
  return growth30d === 0 ? "—" : `${Math.round(Math.abs(growth30d))}%`;
}

/** The popover's badge text, for example "↑ 12%", "↓ 0%" or "↑ —". */
export function growthBadgeText(growth30d: number): string {
  return `${growthArrow(growth30d)} ${growthFigure(growth30d)}`;
}

/** The trend glyph's direction, or none when growth is exactly 0. */
export function trendDirection(growth30d: number): Direction | null {
  if (growth30d === 0) return null;
  return growth30d > 0 ? "up" : "down";
}

/** Goal progress in percent, capped at 100. */
export function goalPercent(mrr: number, goal: Goal): number {
  return Math.min(100, (mrr / goal.targetMrr) * 100);
}

export function goalAchieved(goal: Goal): boolean {
  return goal.achievedAt !== undefined && goal.achievedAt !== null && goal.achievedAt !== "";
}

/** "42% → $5.0k", or "🎯 → $5.0k" once the goal is marked achieved. */
export function goalLabel(mrr: number, goal: Goal, amount: (value: number) => string = formatCompact): string {
  const head = goalAchieved(goal) ? "🎯" : `${Math.round(goalPercent(mrr, goal))}%`;
  return `${head} → ${amount(goal.targetMrr)}`;
}

export function goalTooltip(goal: Goal, amount: (value: number) => string = formatCurrency): string {
  return `Goal: ${amount(goal.targetMrr)} MRR — click to edit`;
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
