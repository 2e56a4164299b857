import { describe, expect, it } from "vitest";
import { ageText, createCardHistory, DAY_MS, rangeStart, snapshotsInRange, trendPoints, type Snapshot } from "../../../ui/logic/history";
import { connected, failed } from "../views/fixtures";
import { FakeBackend } from "./fakeBackend";

const NOW = Date.UTC(2026, 2, 31, 12);
const HOUR = 3_600_000;

function snap(ago: number, mrr: number): Snapshot {
  return { recordedAt: NOW - ago, mrr, customers: 1, last30d: null, totalRevenue: null, growth30d: null };
}

describe("the card's trend glyph from snapshots", () => {
  it.each<[string, Snapshot[], string | null]>([
    ["no snapshots: the fixed drawing", [], null],
    ["one snapshot", [snap(HOUR, 100)], null],
    ["two on the same UTC day", [snap(3 * HOUR, 100), snap(HOUR, 200)], null],
    ["two on different days, rising", [snap(DAY_MS, 100), snap(0, 200)], "2,11 26,3"],
    ["two on different days, falling", [snap(DAY_MS, 200), snap(0, 100)], "2,3 26,11"],
    ["flat MRR draws a level line", [snap(2 * DAY_MS, 100), snap(DAY_MS, 100)], "2,7 26,7"],
    // The day's last report stands for the day; the first and last days span the width.
    ["one point per day, by time", [snap(2 * DAY_MS, 100), snap(DAY_MS + HOUR, 999), snap(DAY_MS, 150), snap(0, 200)], "2,11 14,7 26,3"],
    ["reports older than 30 days are left out", [snap(40 * DAY_MS, 5000), snap(DAY_MS, 100), snap(0, 200)], "2,11 26,3"],
    ["only one day within 30 days", [snap(40 * DAY_MS, 100), snap(0, 200)], null],
  ])("%s", (_, snapshots, points) => {
    expect(trendPoints(snapshots, NOW)).toBe(points);
  });
});

describe("ranges", () => {
  it.each([
    ["7D", NOW - 7 * DAY_MS],
    ["30D", NOW - 30 * DAY_MS],
    ["90D", NOW - 90 * DAY_MS],
    ["1Y", NOW - 365 * DAY_MS],
    ["All", 0],
  ] as const)("%s starts at %s", (range, start) => {
    expect(rangeStart(range, NOW)).toBe(start);
  });

  it("keeps the snapshots from the range's start on", () => {
    const all = [snap(100 * DAY_MS, 1), snap(8 * DAY_MS, 2), snap(7 * DAY_MS, 3), snap(0, 4)];
    expect(snapshotsInRange(all, "7D", NOW).map((s) => s.mrr)).toEqual([3, 4]);
    expect(snapshotsInRange(all, "90D", NOW).map((s) => s.mrr)).toEqual([2, 3, 4]);
    expect(snapshotsInRange(all, "All", NOW).map((s) => s.mrr)).toEqual([1, 2, 3, 4]);
  });
});

describe("age of the last known figure", () => {
  it.each([
    [0, "just now"],
    [59_000, "just now"],
    [60_000, "1 min ago"],
    [59 * 60_000, "59 min ago"],
    [2 * HOUR + 5 * 60_000, "2 h ago"],
    [25 * HOUR, "1 d ago"],
    [-5000, "just now"],
  ])("%s ms reads %s", (ms, text) => {
    expect(ageText(ms)).toBe(text);
  });
});

describe("the popover's card history", () => {
  it("reads each startup's last 30 days, and an older last report only for failed cards", async () => {
    const backend = new FakeBackend();
    const reports: Record<string, Snapshot[]> = {
      acme: [snap(2 * DAY_MS, 100), snap(0, 200)],
      beta: [],
      gone: [],
    };
    backend.answers.set("history.getSnapshots", (args) => {
      const list = reports[String(args.startupSlug)] ?? [];
      if (args.limit === 1 && args.since === 0) return String(args.startupSlug) === "gone" ? [snap(60 * DAY_MS, 77)] : [];
      return list.filter((s) => s.recordedAt >= Number(args.since));
    });
    const history = createCardHistory({ backend, now: () => NOW });
    await history.refresh(new Map([["acme", connected("acme")], ["beta", connected("beta")], ["gone", failed("gone")]]));
    const bySlug = history.store.get().bySlug;
    expect(bySlug.get("acme")).toEqual({ trend: "2,11 26,3", lastKnown: reports.acme[1] });
    expect(bySlug.get("beta")).toEqual({ trend: null, lastKnown: null });
    expect(bySlug.get("gone")?.lastKnown?.mrr).toBe(77);
    expect(backend.queries.map((q) => [q.args.startupSlug, q.args.since, q.args.limit])).toEqual([
      ["acme", NOW - 30 * DAY_MS, undefined],
      ["beta", NOW - 30 * DAY_MS, undefined],
      ["gone", NOW - 30 * DAY_MS, undefined],
      ["gone", 0, 1],
    ]);
  });

  it("leaves a card without history when its query fails", async () => {
    const backend = new FakeBackend();
    const history = createCardHistory({ backend, now: () => NOW });
    await history.refresh(new Map([["acme", connected("acme")]]));
    expect(history.store.get().bySlug.has("acme")).toBe(false);
  });
});
