import { http } from "../bridge";
import { buildConfig } from "../config";
import { failureText, logError, logInfo, logWarn } from "./log";
import { formatCurrency } from "./money";

export interface TechStackEntry {
  /** The technology's name. */
  slug: string;
  /** Its group; "Other" when the service gives none. */
  category: string;
  /** The service's own picture, used when the brand-icon table has none. */
  icon: string | null;
}

/** One startup's figures as the views use them. */
export interface StartupData {
  name: string;
  slug?: string;
  icon: string | null;
  description: string | null;
  website: string | null;
  country: string | null;
  foundedDate: string | null;
  category: string | null;
  /** "unknown" hides the provider in the views. */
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
  techStack: TechStackEntry[];
  cofounders: unknown[];
  xHandle: string | null;
  xFollowerCount: number | null;
}

export type StartupStatus = "loading" | "connected" | "error";

/** The outcome of fetching one slug. */
export interface StartupResult {
  slug: string;
  status: StartupStatus;
  data: StartupData | null;
  /** Only with "error": the text shown to the user. */
  errorMsg?: string;
}

/** Results keyed by the requested slug, in list order. */
export type StartupResults = ReadonlyMap<string, StartupResult>;

/** The popover logs little and names rate limits; Preferences logs each step. */
export type FetchVariant = "popover" | "preferences";

export const RATE_LIMITED_MESSAGE = "Rate limited — try again later";
export const NETWORK_ERROR_MESSAGE = "Network error";
const NO_DATA_MESSAGE = "Invalid response: no startup data";

type Json = Record<string, unknown>;

function isObject(value: unknown): value is Json {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// "Absent" is any false-like value: missing, null, "", 0, false.
function text(value: unknown): string | null {
  return typeof value === "string" && value ? value : null;
}

function amount(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

// Only missing or null count as absent here: a 0 is a real figure.
function optionalAmount(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

function list(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

/** Maps the `data` member of a Revlyst answer for the requested slug. */
export function mapStartupData(data: Json, requestedSlug: string): StartupData {
  const revenue = isObject(data.revenue) ? data.revenue : {};
  const mrr = amount(revenue.mrr);
  const last30d = amount(revenue.last30Days);
  const totalRevenue = amount(revenue.total);
  const mapped: StartupData = {
    name: text(data.name) ?? requestedSlug,
    icon: text(data.icon),
    description: text(data.description),
    website: text(data.website),
    country: text(data.country),
    foundedDate: text(data.foundedDate),
    category: text(data.category),
    paymentProvider: text(data.paymentProvider) ?? "unknown",
    targetAudience: text(data.targetAudience),
    mrr,
    mrrFormatted: formatCurrency(mrr),
    last30d,
    last30dFormatted: formatCurrency(last30d),
    totalRevenue,
    totalRevenueFormatted: formatCurrency(totalRevenue),
    customers: amount(data.customers),
    activeSubscriptions: amount(data.activeSubscriptions),
    growth30d: amount(data.growth30d),
    profitMargin: optionalAmount(data.profitMarginLast30Days),
    techStack: list(data.techStack)
      .filter(isObject)
      .map((entry) => ({
        slug: typeof entry.slug === "string" ? entry.slug : "",
        category: text(entry.category) ?? "Other",
        icon: text(entry.icon),
      })),
    cofounders: list(data.cofounders),
    xHandle: text(data.xHandle),
    xFollowerCount: optionalAmount(data.xFollowerCount),
  };
  const ownSlug = text(data.slug);
  if (ownSlug) mapped.slug = ownSlug;
  return mapped;
}

/**
 * The request address. A slug is one path segment: anything that could
 * leave it (a "/", "?", "#" or a dot segment) is escaped, so a typed slug
 * never sends the key to another path.
 */
export function startupUrl(slug: string): string {
  const segment = slug === "." || slug === ".." ? slug.replace(/\./g, "%2E") : encodeURIComponent(slug);
  return `${buildConfig.revlyst.apiBaseUrl}/api/v1/startups/${segment}`;
}

/** Fetches one startup; never fails, every outcome is a result. */
export async function fetchStartup(slug: string, key: string, variant: FetchVariant = "popover"): Promise<StartupResult> {
  const preferences = variant === "preferences";
  if (preferences) logInfo(`Fetching startup: ${slug}`);
  try {
    const response = await http(startupUrl(slug), {
      method: "GET",
      headers: { Authorization: `Bearer ${key}` },
    });
    if (!response.ok) {
      if (response.status === 429 && !preferences) {
        logWarn(`Rate limited on ${slug}, will retry next cycle`);
        return { slug, status: "error", data: null, errorMsg: RATE_LIMITED_MESSAGE };
      }
      const message = `HTTP ${response.status}`;
      if (preferences) logWarn(`API error for ${slug}: ${message}`);
      return { slug, status: "error", data: null, errorMsg: message };
    }
    const body = await response.json();
    if (!isObject(body) || !isObject(body.data)) throw new Error(NO_DATA_MESSAGE);
    return { slug, status: "connected", data: mapStartupData(body.data, slug) };
  } catch (error) {
    const message = failureText(error, NETWORK_ERROR_MESSAGE);
    if (preferences) logError(`Fetch error for ${slug}: ${message}`);
    return { slug, status: "error", data: null, errorMsg: message };
  }
}

/** Fetches every slug at once; the results keep the slugs' order. */
export async function fetchStartups(slugs: string[], key: string, variant: FetchVariant): Promise<Map<string, StartupResult>> {
  const results = await Promise.all(slugs.map((slug) => fetchStartup(slug, key, variant)));
  return new Map(results.map((result) => [result.slug, result]));
}
