import { beforeEach, describe, expect, it } from "vitest";
import { createGoals, goalProgress, parseGoalText } from "../../../ui/logic/goals";
import type { StartupResult } from "../../../ui/logic/revlystClient";
import { SettingKey } from "../../../ui/logic/settings";
import { installFakeBridge, type FakeBridge } from "../fakeBridge";
import { ALICE, FakeBackend, recordingNotices } from "./fakeBackend";

let bridge: FakeBridge;
let backend: FakeBackend;

beforeEach(() => {
  localStorage.clear();
  bridge = installFakeBridge("main");
  backend = new FakeBackend();
});

function result(slug: string, mrr: number | null, customers = 3): StartupResult {
  const data = mrr === null ? null : ({ name: slug.toUpperCase(), mrr, customers } as StartupResult["data"]);
  return { slug, status: data ? "connected" : "error", data, errorMsg: data ? "" : "HTTP 500" } as StartupResult;
}

const results = (...entries: StartupResult[]) => new Map(entries.map((entry) => [entry.slug, entry]));

describe("goal and streak maps", () => {
  it("follow every delivery, keyed by slug, the later record winning", () => {
    const goals = createGoals({ identity: ALICE, backend });
    goals.start();
    backend.deliver("goals.getGoals", [
      { startupSlug: "a", targetMrr: 5, achievedAt: null },
      { startupSlug: "a", targetMrr: 10, achievedAt: null },
    ]);
    backend.deliver("goals.getStreaks", [
      { startupSlug: "a", currentStreak: 2, longestStreak: 4, lastMrr: 9, lastDirection: "up" },
    ]);
    expect(goals.store.get().goalsBySlug.get("a")?.targetMrr).toBe(10);
    expect(goals.store.get().streaksBySlug.get("a")?.longestStreak).toBe(4);
    goals.stop();
    expect(backend.watching("goals.getGoals")).toBe(0);
  });

  it("stay empty and unsubscribed without an identity", () => {
    const goals = createGoals({ identity: null, backend });
    goals.start();
    expect(backend.watching("goals.getGoals") + backend.watching("goals.getStreaks")).toBe(0);
    expect(goals.store.get().goalsBySlug.size).toBe(0);
  });

  it("progress is a capped percentage", () => {
    expect(goalProgress(2500, 10000)).toBe(25);
    expect(goalProgress(12000, 10000)).toBe(100);
  });
});

describe("goal text", () => {
  it.each([
    ["10,000", { targetMrr: 10_000 }],
    ["$5000", { targetMrr: 5000 }],
    [" 7500 ", { targetMrr: 7500 }],
    ["$ 1,250,000.50", { targetMrr: 1_250_000.5 }],
    ["12500.5", { targetMrr: 12_500.5 }],
    ["abc", { error: "Enter an amount, such as 5,000" }],
    ["1,0", { error: "Enter an amount, such as 5,000" }],
    ["5k", { error: "Enter an amount, such as 5,000" }],
    ["0x10", { error: "Enter an amount, such as 5,000" }],
    ["", { error: "Enter an amount, such as 5,000" }],
    ["0", { error: "Enter an amount above $0" }],
    ["-5", { error: "Enter an amount above $0" }],
  ])("%j reads %o", (text, expected) => {
    expect(parseGoalText(text)).toEqual(expected);
  });

  it("saves what people write", async () => {
    const goals = createGoals({ identity: ALICE, backend });
    expect(await goals.saveGoal("a", " $10,000 ")).toBe(true);
    expect(backend.calls("goals.setGoal")).toEqual([{ startupSlug: "a", targetMrr: 10_000 }]);
  });
});

describe("goal editor", () => {
  it.each(["", "0", "-5", "abc", "  ", "0x10", "12abc"])("text %j sends nothing and keeps the editor open", async (text) => {
    const goals = createGoals({ identity: ALICE, backend });
    goals.openEditor("a");
    goals.setEditorText(text);
    expect(await goals.saveGoal("a")).toBe(false);
    expect(backend.mutations).toEqual([]);
    expect(goals.store.get().editor).toEqual({ slug: "a", text });
  });

  it("opens with the target's text, saves a number and closes", async () => {
    const goals = createGoals({ identity: ALICE, backend });
    goals.start();
    backend.deliver("goals.getGoals", [{ startupSlug: "a", targetMrr: 10000, achievedAt: null }]);
    goals.openEditor("a");
    expect(goals.store.get().editor).toEqual({ slug: "a", text: "10000" });
    goals.setEditorText("12500.5");
    expect(await goals.saveGoal("a")).toBe(true);
    expect(backend.calls("goals.setGoal")).toEqual([{ startupSlug: "a", targetMrr: 12500.5 }]);
    expect(goals.store.get().editor).toBeNull();
  });

  it("keeps the editor open and logs an error when the save fails", async () => {
    backend.failures.set("goals.setGoal", () => "backend down");
    const goals = createGoals({ identity: ALICE, backend });
    goals.openEditor("a");
    goals.setEditorText("100");
    expect(await goals.saveGoal("a")).toBe(false);
    expect(goals.store.get().editor?.slug).toBe("a");
    expect(bridge.logLines()).toContain("ERROR [Vantly] Failed to set goal: backend down");
  });

  it("does nothing without an identity", async () => {
    const goals = createGoals({ identity: null, backend });
    goals.openEditor("a");
    goals.setEditorText("100");
    expect(await goals.saveGoal("a")).toBe(false);
    expect(backend.mutations).toEqual([]);
  });

  it("cancel only closes; remove also deletes the goal", () => {
    const goals = createGoals({ identity: ALICE, backend });
    goals.start();
    goals.openEditor("a");
    goals.cancelOrRemove("a");
    expect(goals.store.get().editor).toBeNull();
    expect(backend.mutations).toEqual([]);
    backend.deliver("goals.getGoals", [{ startupSlug: "a", targetMrr: 10, achievedAt: null }]);
    goals.cancelOrRemove("a");
    expect(backend.calls("goals.removeGoal")).toEqual([{ startupSlug: "a" }]);
  });
});

describe("syncToBackend", () => {
  it("reports each fetched startup in order, skipping failed fetches", async () => {
    const goals = createGoals({ identity: ALICE, backend });
    await goals.syncToBackend(results(result("a", 100, 4), result("b", null), result("c", 300, 9)));
    expect(backend.mutations).toEqual([
      { name: "goals.recordSnapshot", args: { startupSlug: "a", mrr: 100, customers: 4 } },
      { name: "goals.updateStreak", args: { startupSlug: "a", currentMrr: 100 } },
      { name: "goals.recordSnapshot", args: { startupSlug: "c", mrr: 300, customers: 9 } },
      { name: "goals.updateStreak", args: { startupSlug: "c", currentMrr: 300 } },
    ]);
  });

  it("a failing slug is logged and does not stop the others", async () => {
    backend.failures.set("goals.recordSnapshot", (args) => (args.startupSlug === "a" ? "quota exceeded" : null));
    const goals = createGoals({ identity: ALICE, backend });
    await goals.syncToBackend(results(result("a", 100), result("b", 200)));
    expect(backend.calls("goals.updateStreak")).toEqual([{ startupSlug: "b", currentMrr: 200 }]);
    expect(bridge.logLines()).toEqual(["WARN [Vantly] Convex sync error for a: quota exceeded"]);
  });

  it("marks a reached goal and announces it once", async () => {
    localStorage.setItem(SettingKey.notifications, "true");
    const notices = recordingNotices();
    const goals = createGoals({ identity: ALICE, backend, notices: notices.facility });
    goals.start();
    backend.deliver("goals.getGoals", [
      { startupSlug: "a", targetMrr: 10000, achievedAt: null },
      { startupSlug: "b", targetMrr: 50000, achievedAt: null },
    ]);
    await goals.syncToBackend(results(result("a", 12000), result("b", 2000)));
    expect(backend.calls("goals.markGoalAchieved")).toEqual([{ startupSlug: "a" }]);
    expect(notices.shown).toEqual([["🎯 Goal Reached!", "A hit $10,000 MRR!"]]);

    backend.deliver("goals.getGoals", [{ startupSlug: "a", targetMrr: 10000, achievedAt: 1772366400000 }]);
    await goals.syncToBackend(results(result("a", 12000)));
    expect(backend.calls("goals.markGoalAchieved")).toHaveLength(1);
    expect(notices.shown).toHaveLength(1);
  });

  it("marks without a notice while notifications are off", async () => {
    const notices = recordingNotices();
    const goals = createGoals({ identity: ALICE, backend, notices: notices.facility });
    goals.start();
    backend.deliver("goals.getGoals", [{ startupSlug: "a", targetMrr: 10, achievedAt: null }]);
    await goals.syncToBackend(results(result("a", 10)));
    expect(backend.calls("goals.markGoalAchieved")).toHaveLength(1);
    expect(notices.shown).toEqual([]);
  });

  it("sends nothing without an identity", async () => {
    const goals = createGoals({ identity: null, backend });
    await goals.syncToBackend(results(result("a", 100)));
    expect(backend.mutations).toEqual([]);
  });
});
