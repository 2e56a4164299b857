import { v } from "convex/values";
import { mutation, query, type QueryCtx } from "./_generated/server";
import { checkNumber, checkSlugList, identityArgs, ownerOf } from "./identity";

const settingsResult = v.union(
  v.null(),
  v.object({
    startupSlugs: v.array(v.string()),
    notifications: v.boolean(),
    refreshInterval: v.union(v.number(), v.null()),
    autostart: v.boolean(),
    hasStoredApiKey: v.boolean(),
  }),
);

function settingsOf(ctx: QueryCtx, owner: string) {
  return ctx.db
    .query("settings")
    .withIndex("by_owner", (q) => q.eq("owner", owner))
    .unique();
}

export const getSettings = query({
  args: identityArgs,
  returns: settingsResult,
  handler: async (ctx, args) => {
    const record = await settingsOf(ctx, await ownerOf(args));
    if (!record) return null;
    return {
      startupSlugs: record.startupSlugs,
      notifications: record.notifications,
      refreshInterval: record.refreshInterval,
      autostart: record.autostart,
      hasStoredApiKey: typeof record.apiKey === "string" && record.apiKey.length > 0,
    };
  },
});

// Replaces the saved fields; a key copy from older versions stays until purged.
export const saveSettings = mutation({
  args: {
    ...identityArgs,
    startupSlugs: v.array(v.string()),
    notifications: v.boolean(),
    refreshInterval: v.union(v.number(), v.null()),
    autostart: v.boolean(),
  },
  returns: v.null(),
  handler: async (ctx, args) => {
    const owner = await ownerOf(args);
    const fields = {
      startupSlugs: checkSlugList(args.startupSlugs),
      notifications: args.notifications,
      refreshInterval: args.refreshInterval === null ? null : checkNumber("refreshInterval", args.refreshInterval),
      autostart: args.autostart,
      updatedAt: Date.now(),
    };
    const existing = await settingsOf(ctx, owner);
    if (existing) await ctx.db.patch(existing._id, fields);
    else await ctx.db.insert("settings", { owner, ...fields });
    return null;
  },
});

export const purgeStoredApiKey = mutation({
  args: identityArgs,
  returns: v.null(),
  handler: async (ctx, args) => {
    const existing = await settingsOf(ctx, await ownerOf(args));
    if (existing && existing.apiKey !== undefined) await ctx.db.patch(existing._id, { apiKey: undefined });
    return null;
  },
});
