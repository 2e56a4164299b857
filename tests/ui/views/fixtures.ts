import { vi } from "vitest";
import type { StartupCardProps } from "../../../ui/views/StartupCard";
import type { StartupData, StartupResult } from "../../../ui/views/logic";

export function startupData(overrides: Partial<StartupData> = {}): StartupData {
  return {
    name: "Acme",
    slug: "acme",
    icon: null,
    description: null,
    website: null,
    country: null,
    foundedDate: null,
    category: null,
    paymentProvider: "unknown",
    targetAudience: null,
    mrr: 2500,
    mrrFormatted: "$2,500",
    last30d: 2600,
    last30dFormatted: "$2,600",
    totalRevenue: 48000,
    totalRevenueFormatted: "$48,000",
    customers: 1234,
    activeSubscriptions: 1100,
    growth30d: 12.4,
    profitMargin: null,
    techStack: [],
    cofounders: [],
    xHandle: null,
    xFollowerCount: null,
    ...overrides,
  };
}

export function connected(slug: string, overrides: Partial<StartupData> = {}): StartupResult {
  return { slug, status: "connected", data: startupData({ slug, ...overrides }), errorMsg: "" };
}

export function failed(slug: string, errorMsg = "HTTP 404"): StartupResult {
  return { slug, status: "error", data: null, errorMsg };
}

/** A connected card's props with every handler a mock; `overrides` replaces any of them. */
export function cardProps(overrides: Partial<StartupCardProps> = {}): StartupCardProps {
  return {
    slug: "acme",
    result: connected("acme"),
    goal: undefined,
    streak: undefined,
    editorText: null,
    onShare: vi.fn(),
    onOpenEditor: vi.fn(),
    onEditorInput: vi.fn(),
    onSaveGoal: vi.fn(),
    onCancelGoal: vi.fn(),
    ...overrides,
  };
}
