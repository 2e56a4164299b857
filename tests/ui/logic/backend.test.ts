import { getFunctionName } from "convex/server";
import { ConvexError } from "convex/values";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createBackend } from "../../../ui/logic/backend";
import { CHANGE_SETTLE_MS } from "../../../ui/logic/backend/local";
import { installFakeBridge, type FakeBridge } from "../fakeBridge";
import { ALICE } from "./fakeBackend";

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
// Long enough for a change to be asked about again.
const settle = () => new Promise((resolve) => setTimeout(resolve, CHANGE_SETTLE_MS + 20));

let bridge: FakeBridge;
let goals: unknown[];

beforeEach(() => {
  localStorage.clear();
  bridge = installFakeBridge("main");
  goals = [];
  bridge.handle("backend_query", () => goals);
  bridge.handle("backend_mutation", (args) => {
    const call = args as { name: string; args: { startupSlug: string; targetMrr: number } };
    if (call.name === "goals.setGoal") goals = [{ startupSlug: call.args.startupSlug, targetMrr: call.args.targetMrr }];
    // The host tells every page after a successful mutation.
    queueMicrotask(() => bridge.fire("backend-changed", {}));
    return null;
  });
});

describe("local backend adapter", () => {
  it("asks a query with its arguments, once or followed, and never without an identity", async () => {
    const backend = createBackend(ALICE, "");
    const args = { startupSlug: "acme", since: 1000 };
    expect(await backend.query("history.getSnapshots", args)).toEqual([]);
    const stop = backend.watch("history.getSnapshots", () => {}, args);
    await flush();
    stop();
    expect(bridge.calls("backend_query")).toEqual([
      { name: "history.getSnapshots", args: { ...args, ...ALICE } },
      { name: "history.getSnapshots", args: { ...args, ...ALICE } },
    ]);
    await expect(createBackend(null, "").query("history.getSnapshots", args)).rejects.toBe("No account identity");
    expect(bridge.calls("backend_query")).toHaveLength(2);
  });

  it("delivers a query, then again after every change, until stopped", async () => {
    const backend = createBackend(ALICE, "");
    const seen: unknown[] = [];
    const stop = backend.watch("goals.getGoals", (result) => seen.push(result));
    await flush();
    expect(seen).toEqual([[]]);
    expect(bridge.calls("backend_query")).toEqual([{ name: "goals.getGoals", args: ALICE }]);

    await backend.mutate("goals.setGoal", { startupSlug: "acme", targetMrr: 100 });
    await settle();
    expect(seen).toEqual([[], [{ startupSlug: "acme", targetMrr: 100 }]]);
    expect(bridge.calls("backend_mutation")).toEqual([
      { name: "goals.setGoal", args: { startupSlug: "acme", targetMrr: 100, ...ALICE } },
    ]);

    // A change made by the other window arrives as the same event.
    stop();
    bridge.fire("backend-changed", {}, "preferences");
    await settle();
    expect(seen).toHaveLength(2);
  });

  it("asks once after a burst of changes, not once per change", async () => {
    const backend = createBackend(ALICE, "");
    const seen: unknown[] = [];
    backend.watch("goals.getStreaks", (result) => seen.push(result));
    await flush();
    for (let i = 0; i < 200; i++) bridge.fire("backend-changed", {});
    await settle();
    expect(bridge.calls("backend_query")).toHaveLength(2);
    expect(seen).toHaveLength(2);
  });

  it("delivers only the newest answer when two are in flight", async () => {
    const answers: ((value: unknown) => void)[] = [];
    bridge.handle("backend_query", () => new Promise((resolve) => answers.push(resolve)));
    const seen: unknown[] = [];
    createBackend(ALICE, "").watch("goals.getStreaks", (result) => seen.push(result));
    bridge.fire("backend-changed", {});
    await settle();
    answers[1]("new");
    answers[0]("old");
    await flush();
    expect(seen).toEqual(["new"]);
  });

  it("subscribes nothing and sends nothing without an identity", async () => {
    const backend = createBackend(null, "");
    const seen: unknown[] = [];
    backend.watch("settings.getSettings", (result) => seen.push(result));
    await expect(backend.mutate("settings.purgeStoredApiKey")).rejects.toBe("No account identity");
    await flush();
    expect(seen).toEqual([]);
    expect(bridge.invocations.filter((call) => call.cmd.startsWith("backend_"))).toEqual([]);
  });

  it("passes a mutation's failure text on", async () => {
    bridge.handle("backend_mutation", () => {
      throw "Invalid identity key";
    });
    await expect(createBackend(ALICE, "").mutate("goals.removeGoal", { startupSlug: "a" })).rejects.toBe(
      "Invalid identity key",
    );
  });
});

const convexCalls = vi.hoisted(() => ({ urls: [] as string[], subscriptions: [] as unknown[][], mutations: [] as unknown[][], unsubscribed: 0 }));

vi.mock("convex/browser", () => ({
  ConvexClient: class {
    constructor(url: string) {
      convexCalls.urls.push(url);
    }
    onUpdate(ref: unknown, args: unknown, onResult: (value: unknown) => void) {
      convexCalls.subscriptions.push([getFunctionName(ref as never), args]);
      onResult([{ startupSlug: "acme", targetMrr: 5, achievedAt: null }]);
      return () => void convexCalls.unsubscribed++;
    }
    async mutation(ref: unknown, args: Record<string, unknown>) {
      convexCalls.mutations.push([getFunctionName(ref as never), args]);
      if (args.startupSlug === "bad") throw new ConvexError("startupSlug must be a non-empty string of at most 200 characters");
      return null;
    }
  },
}));

describe("Convex adapter", () => {
  it("subscribes by function name with the identity, once per page client", async () => {
    const url = "https://happy-cat-123.convex.cloud";
    const backend = createBackend(ALICE, url);
    const seen: unknown[] = [];
    const stop = backend.watch("goals.getGoals", (result) => seen.push(result));
    backend.watch("settings.getSettings", () => {});
    await vi.waitFor(() => expect(convexCalls.subscriptions).toHaveLength(2));
    expect(convexCalls.subscriptions[0]).toEqual(["goals:getGoals", ALICE]);
    expect(convexCalls.subscriptions[1]).toEqual(["settings:getSettings", ALICE]);
    expect(seen).toEqual([[{ startupSlug: "acme", targetMrr: 5, achievedAt: null }]]);
    stop();
    expect(convexCalls.unsubscribed).toBe(1);

    await backend.mutate("goals.setGoal", { startupSlug: "acme", targetMrr: 9 });
    expect(convexCalls.mutations[0]).toEqual(["goals:setGoal", { startupSlug: "acme", targetMrr: 9, ...ALICE }]);
    await expect(backend.mutate("goals.removeGoal", { startupSlug: "bad" })).rejects.toBe(
      "startupSlug must be a non-empty string of at most 200 characters",
    );
    expect(convexCalls.urls).toEqual([url]);
  });

  it("skips every query without an identity", async () => {
    const before = convexCalls.subscriptions.length;
    createBackend(null, "https://happy-cat-123.convex.cloud").watch("goals.getStreaks", () => {});
    await flush();
    expect(convexCalls.subscriptions).toHaveLength(before);
  });
});
