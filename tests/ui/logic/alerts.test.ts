import { beforeEach, describe, expect, it, vi } from "vitest";
import { createAlerts, toggleNotifications, type NotificationSwitch } from "../../../ui/logic/alerts";
import type { NotificationFacility, NotificationPermissionState } from "../../../ui/logic/notifications";
import type { StartupData, StartupResult } from "../../../ui/logic/revlystClient";
import { SettingKey } from "../../../ui/logic/settings";
import { toasts } from "../../../ui/logic/toast";

let shown: string[];
let permission: NotificationPermissionState;
let answer: NotificationPermissionState;
let requests: number;

const facility = (): NotificationFacility => ({
  permission: () => permission,
  requestPermission: async () => (requests++, (permission = answer)),
  show: (title, body) => shown.push(`${title} | ${body}`),
});

function results(...entries: [string, number | null, number?][]): Map<string, StartupResult> {
  return new Map(
    entries.map(([slug, growth30d, mrr = 0]) => [
      slug,
      growth30d === null
        ? { slug, status: "error", data: null }
        : { slug, status: "connected", data: { name: slug.toUpperCase(), growth30d, mrr } as StartupData },
    ]),
  );
}

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem(SettingKey.notifications, "true");
  shown = [];
  permission = "granted";
  answer = "granted";
  requests = 0;
});

describe("checkAlerts", () => {
  it("raises a growth drop on the way down only", () => {
    const alerts = createAlerts(facility);
    for (const growth of [-2.5, -4, 1, -1, 0, -3]) alerts.checkAlerts(results(["acme", growth]));
    expect(shown).toEqual([
      "Vantly Alert | ACME: Growth dropped to -2.5%",
      "Vantly Alert | ACME: Growth dropped to -1.0%",
      "Vantly Alert | ACME: Growth dropped to -3.0%",
    ]);
  });

  it.each<[string, number, number, string[]]>([
    ["900 → 5,200 raises two, lowest first", 900, 5200, ["$1,000", "$5,000"]],
    ["1,000 → 1,000 raises none", 1000, 1000, []],
    ["99,999 → 250,000", 99_999, 250_000, ["$100,000"]],
    ["falling raises none", 60_000, 900, []],
  ])("milestones: %s", (_case, before, after, milestones) => {
    const alerts = createAlerts(facility);
    alerts.checkAlerts(results(["acme", 1, before]));
    alerts.checkAlerts(results(["acme", 1, after]));
    expect(shown).toEqual(milestones.map((m) => `Vantly Milestone! 🎉 | ACME reached ${m} MRR!`));
  });

  it("raises no milestone on the first fetch or after a failed one", () => {
    const alerts = createAlerts(facility);
    alerts.checkAlerts(results(["acme", 1, 5000]));
    alerts.checkAlerts(results(["acme", null]));
    alerts.checkAlerts(results(["acme", 1, 20_000]));
    expect(shown).toEqual([]);
  });

  it("follows every fetch while the setting is off, so nothing is replayed", () => {
    const alerts = createAlerts(facility);
    localStorage.setItem(SettingKey.notifications, "false");
    alerts.checkAlerts(results(["acme", 1, 900]));
    alerts.checkAlerts(results(["acme", -5, 5200]));
    localStorage.setItem(SettingKey.notifications, "true");
    alerts.checkAlerts(results(["acme", -6, 5300]));
    expect(shown).toEqual([]);
  });

  it.each<[string, (number | null)[][], number]>([
    // Each inner list is one page's fetches; a new page is a new start of the popover or an update restart.
    ["a drop survives a new page", [[-2], [-3]], 1],
    ["a failed fetch in between changes nothing", [[-2, null, -3]], 1],
    ["announced again once growth was back at 0", [[-2], [0], [-1]], 2],
    ["announced again once growth was back above 0", [[-2, 3, -1]], 2],
    ["a flat start is no drop", [[0], [0.2]], 0],
  ])("a growth drop is announced once per drop: %s", (_case, pages, count) => {
    for (const page of pages) {
      const alerts = createAlerts(facility);
      for (const growth of page) alerts.checkAlerts(results(["acme", growth]));
    }
    expect(shown).toHaveLength(count);
  });

  it("forgets the drops of startups no longer listed, and reads a damaged memory as empty", () => {
    createAlerts(facility).checkAlerts(results(["acme", -2], ["beta", -1]));
    expect(JSON.parse(localStorage.getItem(SettingKey.growthDropsAnnounced)!)).toEqual(["acme", "beta"]);
    createAlerts(facility).checkAlerts(results(["beta", -1]));
    expect(JSON.parse(localStorage.getItem(SettingKey.growthDropsAnnounced)!)).toEqual(["beta"]);
    localStorage.setItem(SettingKey.growthDropsAnnounced, "{broken");
    createAlerts(facility).checkAlerts(results(["beta", -1]));
    expect(shown).toEqual(["Vantly Alert | ACME: Growth dropped to -2.0%", "Vantly Alert | BETA: Growth dropped to -1.0%", "Vantly Alert | BETA: Growth dropped to -1.0%"]);
  });

  it("raises nothing and does not fail without a facility", () => {
    const alerts = createAlerts(() => null);
    expect(() => alerts.checkAlerts(results(["acme", -1]))).not.toThrow();
  });
});

describe("toggleNotifications", () => {
  function target(initial: boolean) {
    let on = initial;
    const saves: unknown[] = [];
    const sw: NotificationSwitch = {
      enabled: () => on,
      setEnabled: (next) => (on = next),
      saveCloudSettings: (change) => saves.push(change),
    };
    return { sw, saves, on: () => on };
  }

  it.each<[string, boolean, NotificationPermissionState | "missing", NotificationPermissionState, boolean, string | null, string, number, unknown[], number]>([
    ["on → off", true, "granted", "granted", false, "false", "error Notifications disabled", 4000, [{ notifications: false }], 0],
    ["missing facility", false, "missing", "granted", false, "true", "error Notifications are not supported on this device", 5200, [], 0],
    ["asks, granted", false, "default", "granted", true, "true", "success Notifications enabled", 4000, [{ notifications: true }], 1],
    ["asks, refused", false, "default", "denied", false, "false", "error Notifications are blocked in your desktop settings", 5200, [], 1],
    ["denied: no prompt", false, "denied", "granted", false, "false", "error Notifications are blocked in your desktop settings", 5200, [], 0],
  ])("%s", async (_case, initial, state, reply, on, stored, toast, ms, saves, asked) => {
    vi.useFakeTimers();
    try {
      const t = target(initial);
      permission = state === "missing" ? "default" : state;
      answer = reply;
      await toggleNotifications(t.sw, state === "missing" ? () => null : facility);
      expect(t.on()).toBe(on);
      expect(localStorage.getItem(SettingKey.notifications)).toBe(stored);
      const shownToast = toasts.store.get().toast!;
      expect(`${shownToast.type} ${shownToast.message}`).toBe(toast);
      expect(shownToast.durationMs).toBe(ms);
      expect(t.saves).toEqual(saves);
      expect(requests).toBe(asked);
    } finally {
      vi.useRealTimers();
    }
  });
});
