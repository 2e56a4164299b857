import { defineSchema, defineTable } from "convex/server";
import { v } from "convex/values";

// Every row belongs to an owner: the SHA-256 (hex) of an identity key. The key
// itself is a capability and is never stored.
export default defineSchema({
  goals: defineTable({
    owner: v.string(),
    startupSlug: v.string(),
    targetMrr: v.number(),
    achievedAt: v.optional(v.number()),
    updatedAt: v.number(),
  }).index("by_owner_slug", ["owner", "startupSlug"]),

  streaks: defineTable({
    owner: v.string(),
    startupSlug: v.string(),
    currentStreak: v.number(),
    longestStreak: v.number(),
    lastMrr: v.number(),
    lastDirection: v.string(),
    // UTC day number (days since the epoch) of the last counted report.
    lastDay: v.number(),
  }).index("by_owner_slug", ["owner", "startupSlug"]),

  // One row per report: the startup's history. Rows from older clients
  // carry only MRR and customers.
  snapshots: defineTable({
    owner: v.string(),
    startupSlug: v.string(),
    mrr: v.number(),
    customers: v.number(),
    last30d: v.optional(v.number()),
    totalRevenue: v.optional(v.number()),
    growth30d: v.optional(v.number()),
    recordedAt: v.number(),
  }).index("by_owner_slug_time", ["owner", "startupSlug", "recordedAt"]),

  settings: defineTable({
    owner: v.string(),
    startupSlugs: v.array(v.string()),
    notifications: v.boolean(),
    refreshInterval: v.union(v.number(), v.null()),
    autostart: v.boolean(),
    // A clear-text API key that older versions kept here. Nothing writes it
    // any more; purgeStoredApiKey deletes it.
    apiKey: v.optional(v.string()),
    updatedAt: v.number(),
  }).index("by_owner", ["owner"]),
});
