import { ConvexError, v } from "convex/values";
import { query } from "./_generated/server";
import { checkNumber, checkSlug, identityArgs, ownerOf } from "./identity";

const snapshotResult = v.object({
  recordedAt: v.number(),
  mrr: v.number(),
  customers: v.number(),
  last30d: v.union(v.number(), v.null()),
  totalRevenue: v.union(v.number(), v.null()),
  growth30d: v.union(v.number(), v.null()),
});

// One startup's reports recorded at or after `since` (ms since the epoch),
// oldest first; with a limit, only the newest that many.
export const getSnapshots = query({
  args: { ...identityArgs, startupSlug: v.string(), since: v.number(), limit: v.optional(v.number()) },
  returns: v.array(snapshotResult),
  handler: async (ctx, args) => {
    const owner = await ownerOf(args);
    const startupSlug = checkSlug(args.startupSlug);
    const since = checkNumber("since", args.since);
    if (args.limit !== undefined && !(Number.isInteger(args.limit) && args.limit > 0))
      throw new ConvexError("limit must be a positive whole number");
    const newestFirst = ctx.db
      .query("snapshots")
      .withIndex("by_owner_slug_time", (q) =>
        q.eq("owner", owner).eq("startupSlug", startupSlug).gte("recordedAt", since),
      )
      .order("desc");
    const rows = args.limit === undefined ? await newestFirst.collect() : await newestFirst.take(args.limit);
    return rows.reverse().map((row) => ({
      recordedAt: row.recordedAt,
      mrr: row.mrr,
      customers: row.customers,
      last30d: row.last30d ?? null,
      totalRevenue: row.totalRevenue ?? null,
      growth30d: row.growth30d ?? null,
    }));
  },
});
