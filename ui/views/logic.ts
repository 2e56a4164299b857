// What the views take from the interface logic, gathered in one module.

export { formatCompact, formatCurrency } from "../logic/money";
export { brandIconUrl, countryFlag, paymentIconUrl } from "../logic/brandIcons";
export { RemoteImage } from "./RemoteImage";

export type {
  StartupData,
  StartupResult,
  StartupResults,
  StartupStatus,
  TechStackEntry as TechStackItem,
} from "../logic/revlystClient";

// Goals and streaks as the views read them; the backend's stores map onto these.
export interface Goal {
  targetMrr: number;
  achievedAt?: number | string | null;
}

export interface Streak {
  currentStreak: number;
  longestStreak: number;
  lastMrr: number;
  lastDirection: string;
}

export type GoalsBySlug = ReadonlyMap<string, Goal>;
export type StreaksBySlug = ReadonlyMap<string, Streak>;
