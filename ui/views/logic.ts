// What the views take from the interface logic, gathered in one module.

export { formatCompact, formatCount, formatCurrency, formatPercent } from "../logic/money";
export { brandIconUrl, countryFlag, paymentIconUrl } from "../logic/brandIcons";
export { RemoteImage } from "./RemoteImage";

export type {
  StartupData,
  StartupResult,
  StartupResults,
  StartupStatus,
  TechStackEntry as TechStackItem,
} from "../logic/revlystClient";

export { parseGoalText } from "../logic/goals";
export type { Goal, GoalsBySlug, Streak, StreaksBySlug } from "../logic/goals";
