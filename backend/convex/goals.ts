import { v } from "convex/values";
import { mutation, query, type QueryCtx } from "./_generated/server";
import { checkNumber, checkSlug, identityArgs, ownerOf } from "./identity";
import { advanceStreak, utcDay } from "./streak";

// The history keeps one snapshot per startup and this period (see recordSnapshot).
const SNAPSHOT_PERIOD_MS = 3_600_000;

const goalResult = v.object({
  startupSlug: v.string(),
  targetMrr: v.number(),
  achievedAt: v.union(v.number(), v.null()),
});

const streakResult = v.object({
  startupSlug: v.string(),
  currentStreak: v.number(),
  longestStreak: v.number(),
  lastMrr: v.number(),
  lastDirection: v.string(),
});

function goalOf(ctx: QueryCtx, owner: string, startupSlug: string) {
  return ctx.db
    .query("goals")
    .withIndex("by_owner_slug", (q) => q.eq("owner", owner).eq("startupSlug", startupSlug))
    .unique();
}

export const getGoals = query({
  args: identityArgs,
  returns: v.array(goalResult),
  handler: async (ctx, args) => {
    const owner = await ownerOf(args);
    const goals = await ctx.db
      .query("goals")
      .withIndex("by_owner_slug", (q) => q.eq("owner", owner))
      .collect();
    return goals.map((goal) => ({
      startupSlug: goal.startupSlug,
      targetMrr: goal.targetMrr,
      achievedAt: goal.achievedAt ?? null,
    }));
  },
});

export const getStreaks = query({
  args: identityArgs,
  returns: v.array(streakResult),
  handler: async (ctx, args) => {
    const owner = await ownerOf(args);
    const streaks = await ctx.db
      .query("streaks")
      .withIndex("by_owner_slug", (q) => q.eq("owner", owner))
      .collect();
    return streaks.map((streak) => ({
      startupSlug: streak.startupSlug,
      currentStreak: streak.currentStreak,
      longestStreak: streak.longestStreak,
      lastMrr: streak.lastMrr,
      lastDirection: streak.lastDirection,
    }));
  },
});

// Creates or replaces the goal; a replaced goal starts unreached again.
export const setGoal = mutation({
  args: { ...identityArgs, startupSlug: v.string(), targetMrr: v.number() },
  returns: v.null(),
  handler: async (ctx, args) => {
    const owner = await ownerOf(args);
    const startupSlug = checkSlug(args.startupSlug);
    const targetMrr = checkNumber("targetMrr", args.targetMrr, { positive: true });
    const existing = await goalOf(ctx, owner, startupSlug);
    const updatedAt = Date.now();
    if (existing) await ctx.db.replace(existing._id, { owner, startupSlug, targetMrr, updatedAt });
    else await ctx.db.insert("goals", { owner, startupSlug, targetMrr, updatedAt });
    return null;
  },
});

export const removeGoal = mutation({
  args: { ...identityArgs, startupSlug: v.string() },
  returns: v.null(),
  handler: async (ctx, args) => {
    const owner = await ownerOf(args);
    const existing = await goalOf(ctx, owner, checkSlug(args.startupSlug));
    if (existing) await ctx.db.delete(existing._id);
    return null;
  },
});

const optionalFigure = v.optional(v.union(v.number(), v.null()));

// Figures that may be left out: absent and null are both stored as absent.
function figures(values: Record<string, number | null | undefined>): Record<string, number> {
  const kept: Record<string, number> = {};
  for (const [name, value] of Object.entries(values)) if (value !== null && value !== undefined) kept[name] = checkNumber(name, value);
  return kept;
}

export const recordSnapshot = mutation({
  args: {
    ...identityArgs,
    startupSlug: v.string(),
    mrr: v.number(),
    customers: v.number(),
    last30d: optionalFigure,
    totalRevenue: optionalFigure,
    growth30d: optionalFigure,
  },
  returns: v.null(),
  handler: async (ctx, args) => {
    const owner = await ownerOf(args);
    const startupSlug = checkSlug(args.startupSlug);
    const recordedAt = Date.now();
    const row = {
      owner,
      startupSlug,
      mrr: checkNumber("mrr", args.mrr),
      customers: checkNumber("customers", args.customers),
      ...figures({ last30d: args.last30d, totalRevenue: args.totalRevenue, growth30d: args.growth30d }),
      recordedAt,
    };
    // One snapshot per startup and clock hour (UTC), holding the hour's latest
    // report: refreshes every few minutes would otherwise grow the history,
    // and every read of it, without bound.
    const hourStart = recordedAt - (((recordedAt % SNAPSHOT_PERIOD_MS) + SNAPSHOT_PERIOD_MS) % SNAPSHOT_PERIOD_MS);
    const newest = await ctx.db
      .query("snapshots")
      .withIndex("by_owner_slug_time", (q) => q.eq("owner", owner).eq("startupSlug", startupSlug))
      .order("desc")
      .first();
    if (newest && newest.recordedAt >= hourStart && newest.recordedAt < hourStart + SNAPSHOT_PERIOD_MS)
      await ctx.db.replace(newest._id, row);
    else await ctx.db.insert("snapshots", row);
    return null;
  },
});

export const updateStreak = mutation({
  args: { ...identityArgs, startupSlug: v.string(), currentMrr: v.number() },
  returns: v.null(),
  handler: async (ctx, args) => {
    const owner = await ownerOf(args);
    const startupSlug = checkSlug(args.startupSlug);
    const currentMrr = checkNumber("currentMrr", args.currentMrr);
    const existing = await ctx.db
      .query("streaks")
      .withIndex("by_owner_slug", (q) => q.eq("owner", owner).eq("startupSlug", startupSlug))
      .unique();
    const next = advanceStreak(existing, currentMrr, utcDay(Date.now()));
    const row = {
      owner,
      startupSlug,
      currentStreak: next.currentStreak,
      longestStreak: next.longestStreak,
      lastMrr: next.lastMrr,
      lastDirection: next.lastDirection,
      lastDay: next.lastDay,
    };
    if (existing) await ctx.db.replace(existing._id, row);
    else await ctx.db.insert("streaks", row);
    return null;
  },
});

// Stamps the goal as reached once; later calls keep the first stamp.
export const markGoalAchieved = mutation({
  args: { ...identityArgs, startupSlug: v.string() },
  returns: v.null(),
  handler: async (ctx, args) => {
    const owner = await ownerOf(args);
    const existing = await goalOf(ctx, owner, checkSlug(args.startupSlug));
    if (existing && existing.achievedAt === undefined) await ctx.db.patch(existing._id, { achievedAt: Date.now() });
    return null;
  },
});
