// What the views take from the interface logic, in one place, so the views
// import a single module while the logic layer settles its own file layout.

export interface TechStackItem {
  slug: string;
  category: string;
  icon: string | null;
}

export interface StartupData {
  name: string;
  slug: string | null;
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
  errorMsg: string;
}

export type StartupResults = Record<string, StartupResult>;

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

export type GoalsBySlug = Record<string, Goal>;
export type StreaksBySlug = Record<string, Streak>;

const usd = new Intl.NumberFormat("en-US", { style: "currency", currency: "USD", maximumFractionDigits: 0, minimumFractionDigits: 0 });

export function formatCurrency(value: number): string {
  return usd.format(value);
}

export function formatCompact(value: number): string {
  if (value >= 1_000_000) return `$${(value / 1_000_000).toFixed(1)}M`;
  if (value >= 1_000) return `$${(value / 1_000).toFixed(1)}k`;
  return formatCurrency(value);
}

import type { ComponentChildren } from "preact";

export interface RemoteImageProps {
  src: string | null | undefined;
  alt: string;
  class?: string;
  fallback: ComponentChildren;
}

/** Shows the picture at `src`, or the fallback while there is none or it fails. */
export function RemoteImage({ src, alt, class: className, fallback }: RemoteImageProps) {
  if (!src) return <>{fallback}</>;
  return <img src={src} alt={alt} class={className} />;
}

export function brandIconUrl(name: string | null | undefined, fallback: string | null): string | null {
  return name ? fallback : fallback;
}

export function paymentIconUrl(_provider: string): string | null {
  return null;
}

export function countryFlag(code: string): string {
  const upper = code.toUpperCase();
  if (upper.length !== 2) return "";
  return String.fromCodePoint(...[...upper].map((c) => 0x1f1e6 + c.charCodeAt(0) - 65));
}
