// The shared backend case table, run against the hosted functions; the
// native tests run the same file against the local store.
import { convexTest } from "convex-test";
import { afterEach, describe, expect, test, vi } from "vitest";
import { anyApi, type FunctionReference } from "convex/server";
import schema from "../../backend/convex/schema";
import cases from "./cases.json";

const modules = import.meta.glob("../../backend/convex/**/*.*s");

interface Step {
  as: string;
  at?: string;
  identityKey?: string;
  query?: string;
  mutation?: string;
  args?: Record<string, unknown>;
  expect?: unknown;
  expectError?: string | boolean;
  seed?: string;
}

function reference(name: string): FunctionReference<"query" | "mutation"> {
  const [module, fn] = name.split(".");
  return (anyApi as any)[module][fn];
}

// Equal, except that {"$within": [n, d]} stands for a number within d of n.
function expected(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(expected);
  if (value && typeof value === "object") {
    const entries = Object.entries(value);
    if (entries.length === 1 && entries[0][0] === "$within") {
      const [n, d] = entries[0][1] as [number, number];
      return expect.toSatisfy((x: unknown) => typeof x === "number" && Math.abs(x - n) <= d);
    }
    return Object.fromEntries(entries.map(([k, v]) => [k, expected(v)]));
  }
  return value;
}

function errorText(error: unknown): string {
  if (error && typeof error === "object" && "data" in error && typeof error.data === "string") return error.data;
  return error instanceof Error ? error.message : String(error);
}

afterEach(() => {
  vi.useRealTimers();
});

describe("hosted backend agrees with the case table", () => {
  for (const each of cases.cases) {
    test(each.name, async () => {
      vi.useFakeTimers({ toFake: ["Date"] });
      vi.setSystemTime(new Date(cases.start));
      const t = convexTest(schema, modules);
      for (const [index, step] of (each.steps as Step[]).entries()) {
        const where = `step ${index}: ${JSON.stringify(step)}`;
        if (step.at) vi.setSystemTime(new Date(step.at));
        const identity = (cases.identities as Record<string, { identityKey: string; email: string }>)[step.as];
        const args = { ...step.args, identityKey: step.identityKey ?? identity.identityKey, email: identity.email };
        if (step.seed) {
          expect(step.seed, where).toBe("legacyApiKey");
          await t.run(async (ctx) => {
            const records = await ctx.db.query("settings").collect();
            expect(records, where).toHaveLength(1);
            await ctx.db.patch(records[0]._id, { apiKey: "rvl_left_by_an_older_version" });
          });
          continue;
        }
        const call = step.mutation
          ? t.mutation(reference(step.mutation) as any, args)
          : t.query(reference(step.query!) as any, args);
        if (step.expectError !== undefined) {
          const error = await call.then(
            (value) => expect.fail(`${where} succeeded with ${JSON.stringify(value)}`),
            (e: unknown) => e,
          );
          if (typeof step.expectError === "string") expect(errorText(error), where).toContain(step.expectError);
          continue;
        }
        const result = await call;
        expect(result, where).toEqual("expect" in step ? expected(step.expect) : null);
      }
    });
  }
});

test("only the SHA-256 of an identity key is stored", async () => {
  const t = convexTest(schema, modules);
  const alice = cases.identities.alice;
  await t.mutation(reference("goals.setGoal") as any, { ...alice, startupSlug: "acme", targetMrr: 10 });
  await t.mutation(reference("settings.saveSettings") as any, {
    ...alice, startupSlugs: ["acme"], notifications: true, refreshInterval: 60, autostart: false,
  });
  const stored = await t.run(async (ctx) => [
    ...(await ctx.db.query("goals").collect()),
    ...(await ctx.db.query("settings").collect()),
  ]);
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(alice.identityKey));
  const hex = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
  for (const row of stored) {
    expect(row.owner).toBe(hex);
    expect(JSON.stringify(row)).not.toContain(alice.identityKey);
  }
});
