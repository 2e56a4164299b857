// What the views take from the interface logic, gathered in one module.

export { formatCompact, formatCurrency } from "../logic/money";
export { brandIconUrl, countryFlag, paymentIconUrl } from "../logic/brandIcons";
export { RemoteImage } from "./RemoteImage";

export interface TechStackItem {
  slug: string;
  category: string;
  icon: string | null;
}

export interface StartupData {
  name: string;
  slug?: string;
  icon: string | null;
  description: string | null;
  website: string | null;
  country: string | null;
  foundedDate: string | null;
  category: string | null;
  paymentProvider: string;
  targetAudience: string | null;
  mrr: number;
  mrrFormatted: string;
  last30d: number;
  last30dFormatted: string;
  totalRevenue: number;
  totalRevenueFormatted: string;
  customers: number;
  activeSubscriptions: number;
  growth30d: number;
  profitMargin: number | null;
  techStack: TechStackItem[];
  cofounders: unknown[];
  xHandle: string | null;
  xFollowerCount: number | null;
}

export type StartupStatus = "loading" | "connected" | "error";

export interface StartupResult {
  slug: string;
  status: StartupStatus;
  data: StartupData | null;
  errorMsg?: string;
}

export type StartupResults = ReadonlyMap<string, StartupResult>;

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
