import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAlerts } from "../../../ui/logic/alerts";
import type { NotificationFacility } from "../../../ui/logic/notifications";
import { cardOrder, createPopoverLogic, type PopoverLogic } from "../../../ui/logic/popover";
import type { StartupResult } from "../../../ui/logic/revlystClient";
import { SettingKey, writeStartupSlugs } from "../../../ui/logic/settings";
import { installFakeBridge, type FakeBridge } from "../fakeBridge";
import { serveRevlyst, startup } from "./revlyst";

let bridge: FakeBridge;
let logic: PopoverLogic;
let keychain: Record<string, string>;

function fetches(): string[] {
  return bridge.calls("plugin:http|fetch").map((args) => String(args.url).split("/").pop()!);
}

async function settle(): Promise<void> {
  await vi.advanceTimersByTimeAsync(0);
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-03-07T09:00:00Z"));
  localStorage.clear();
  keychain = { revlyst_api_key: "rvl_key" };
  bridge = installFakeBridge();
  bridge.handle("load_secure_api_key", () => keychain.revlyst_api_key ?? null);
  serveRevlyst(bridge, { a: startup("A", 12), b: startup("B", -3), c: startup("C", 12) });
  writeStartupSlugs(["a", "b", "c"]);
});

afterEach(() => {
  logic?.stop();
  vi.useRealTimers();
});

async function startPopover(options = {}): Promise<void> {
  logic = createPopoverLogic(options);
  logic.start();
  await settle();
}

describe("fetchAll", () => {
  it("stops at the key check on start, then fetches on the first focus", async () => {
    await startPopover();
    expect(bridge.logLines()[0]).toBe("INFO [Vantly] fetchAll: 3 slugs, key=empty, force=false");
    expect(fetches()).toEqual([]);
    expect(logic.store.get().keyLoaded).toBe(true);
    await logic.fetchAll();
    expect(fetches()).toEqual(["a", "b", "c"]);
    expect(logic.store.get().cardOrder).toEqual(["a", "c", "b"]);
    expect(logic.store.get().loading).toBe(false);
  });

  it("debounces unforced fetches for 30 s; forced ones go through", async () => {
    await startPopover();
    await logic.fetchAll();
    await vi.advanceTimersByTimeAsync(10_000);
    await logic.fetchAll();
    expect(bridge.logLines().at(-1)).toBe("INFO [Vantly] fetchAll: debounced (< 30s since last fetch)");
    expect(fetches()).toHaveLength(3);
    await logic.fetchAll(true);
    expect(fetches()).toHaveLength(6);
    await vi.advanceTimersByTimeAsync(29_999);
    await logic.fetchAll();
    expect(fetches()).toHaveLength(6);
    await vi.advanceTimersByTimeAsync(1);
    await logic.fetchAll();
    expect(fetches()).toHaveLength(9);
  });

  it("is not held up by the wall clock being set back", async () => {
    await startPopover();
    await logic.fetchAll();
    vi.setSystemTime(new Date("2026-03-07T08:00:00Z"));
    await vi.advanceTimersByTimeAsync(30_000);
    await logic.fetchAll();
    expect(fetches()).toHaveLength(6);
  });

  it("shows the loading flag while requests are in flight", async () => {
    await startPopover();
    const pending = logic.fetchAll();
    expect(logic.store.get().loading).toBe(true);
    await pending;
    expect(logic.store.get().loading).toBe(false);
  });

  it("empties the results when the key is removed, and orders by the whole list again", async () => {
    await startPopover();
    await logic.fetchAll();
    bridge.fire("api-key-changed", "");
    await logic.fetchAll(true);
    expect(logic.store.get().results.size).toBe(0);
    expect(logic.store.get().cardOrder).toEqual(["a", "b", "c"]);
    expect(fetches()).toHaveLength(3);
  });

  it("takes a trimmed key from the other window and uses it at the next trigger", async () => {
    delete keychain.revlyst_api_key;
    await startPopover();
    expect(logic.store.get()).toMatchObject({ apiKey: "", keyLoaded: true });
    bridge.fire("api-key-changed", "  rvl_new ");
    expect(fetches()).toEqual([]);
    await logic.fetchAll();
    expect(bridge.calls("plugin:http|fetch")[0].headers).toEqual([["Authorization", "Bearer rvl_new"]]);
  });

  it("refetches, forced, when the list changes in the other window", async () => {
    await startPopover();
    await logic.fetchAll();
    writeStartupSlugs(["a"]);
    bridge.fire("startups-changed", null);
    await settle();
    expect(fetches()).toEqual(["a", "b", "c", "a"]);
    expect([...logic.store.get().results.keys()]).toEqual(["a"]);
  });

  it("runs the timer at the stored interval, and none for a non-positive one", async () => {
    localStorage.setItem(SettingKey.refreshInterval, "15");
    await startPopover();
    await vi.advanceTimersByTimeAsync(15 * 60_000);
    expect(fetches()).toHaveLength(3);
    logic.stop();
    bridge.invocations.length = 0;
    localStorage.setItem(SettingKey.refreshInterval, "0");
    await startPopover();
    await vi.advanceTimersByTimeAsync(120 * 60_000);
    expect(bridge.logLines()).toHaveLength(1);
  });

  it("hands every completed fetch to the alerts and the backend sync without waiting for it", async () => {
    const seen: string[] = [];
    const checkAlerts = vi.fn((results: Map<string, StartupResult>) => seen.push(`alerts ${results.size}`));
    const syncToBackend = vi.fn(() => new Promise(() => {}));
    await startPopover({ alerts: { checkAlerts }, syncToBackend });
    await logic.fetchAll();
    expect(seen).toEqual(["alerts 3"]);
    expect(syncToBackend).toHaveBeenCalledTimes(1);
    expect(logic.store.get().loading).toBe(false);
  });

  it("drops a key load that ends after the logic stopped", async () => {
    let release: (key: string) => void = () => {};
    bridge.handle("load_secure_api_key", () => new Promise((resolve) => (release = resolve)));
    logic = createPopoverLogic();
    logic.start();
    logic.stop();
    release("rvl_late");
    await settle();
    expect(logic.store.get().keyLoaded).toBe(false);
  });
});

describe("a page let go while hidden and made again", () => {
  // The host's side of the hand-over: the last state kept, and events sent while there was no page.
  let kept: { state: unknown; wakeAt: number | null } | null;
  let held: { event: string; payload: unknown; source: string }[];
  let shown: string[];
  const facility = (): NotificationFacility => ({
    permission: () => "granted",
    requestPermission: async () => "granted",
    show: (title, body) => shown.push(body),
  });

  beforeEach(() => {
    kept = null;
    held = [];
    shown = [];
    localStorage.setItem(SettingKey.notifications, "true");
    bridge.handle("keep_popover_state", (args) => (kept = args as typeof kept));
    bridge.handle("take_popover_state", () => ({ state: kept?.state ?? null, events: held.splice(0) }));
  });

  async function nextPage(): Promise<boolean> {
    logic.stop();
    logic = createPopoverLogic({ alerts: createAlerts(facility) });
    const takenOver = logic.start();
    await settle();
    return takenOver;
  }

  async function firstPage(): Promise<void> {
    logic = createPopoverLogic();
    logic.start();
    await settle();
    await logic.fetchAll();
  }

  it("shows the last page's cards at once and compares its first fetch with the last page's", async () => {
    logic = createPopoverLogic({ alerts: createAlerts(facility) });
    const first = logic.start();
    await settle();
    expect(await first).toBe(false);
    serveRevlyst(bridge, { a: startup("A", 12, 900), b: startup("B", -3), c: startup("C", 12) });
    await logic.fetchAll();
    expect(shown).toEqual(["B: Growth dropped to -3.0%"]);

    // The next page's answers wait until the test lets them through.
    serveRevlyst(bridge, { a: startup("A", 12, 5200), b: startup("B", -3), c: startup("C", 12) });
    const served = bridge["handlers"].get("plugin:http|fetch")!;
    const gate: (() => void)[] = [];
    bridge.handle("plugin:http|fetch", (args) => new Promise((done) => gate.push(() => done(served(args)))));
    expect(await nextPage()).toBe(true);
    // Its first fetch is under way, and the last page's cards are shown meanwhile.
    expect(logic.store.get()).toMatchObject({ loading: true, cardOrder: ["a", "c", "b"] });
    expect(logic.store.get().results.get("a")?.data?.mrr).toBe(900);
    gate.forEach((open) => open());
    await settle();
    expect(logic.store.get().results.get("a")?.data?.mrr).toBe(5200);
    // Milestones crossed between the two pages are announced; the standing drop is not repeated.
    expect(shown).toEqual(["B: Growth dropped to -3.0%", "A reached $1,000 MRR!", "A reached $5,000 MRR!"]);
  });

  it("keeps the refresh timer's beat across pages and tells the host when it next fires", async () => {
    localStorage.setItem(SettingKey.refreshInterval, "15");
    const started = Date.now();
    await firstPage();
    expect(kept?.wakeAt).toBe(started + 15 * 60_000);
    await vi.advanceTimersByTimeAsync(12 * 60_000);
    const before = fetches().length;
    await nextPage();
    await logic.fetchAll();
    expect(fetches().length - before).toBe(3);  // its first fetch, not a tick
    await vi.advanceTimersByTimeAsync(3 * 60_000 - 1);
    expect(fetches().length - before).toBe(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(fetches().length - before).toBe(6);  // the tick at 15 minutes, as the first page would have
    expect(kept?.wakeAt).toBe(started + 30 * 60_000);
  });

  it("fetches once its key is in, for the click, tick or event it was made for", async () => {
    let loadKey: (key: string) => void = () => {};
    await firstPage();
    expect(fetches()).toHaveLength(3);
    bridge.handle("load_secure_api_key", () => new Promise((done) => (loadKey = done)));
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    await nextPage();
    await logic.fetchAll();  // the focus of the click that made it, before the key is in
    expect(fetches()).toHaveLength(3);
    loadKey("rvl_key");
    await settle();
    expect(fetches()).toHaveLength(6);
    await logic.fetchAll();
    expect(fetches()).toHaveLength(6);  // one fetch for both asks
  });

  it("hands the events sent while there was no page to the new page's listeners", async () => {
    await firstPage();
    held.push({ event: "startups-changed", payload: null, source: "native" });
    await nextPage();
    await logic.fetchAll();  // the key is in: the page's own first fetch
    expect(fetches()).toHaveLength(6);
    expect(bridge.logLines().filter((line) => line.includes("force=true"))).toHaveLength(1);
  });
});

describe("card order", () => {
  const result = (slug: string, growth30d?: number): StartupResult => ({
    slug,
    status: growth30d === undefined ? "error" : "connected",
    data: growth30d === undefined ? null : ({ growth30d } as StartupResult["data"]),
  });

  it.each<[string, StartupResult[], string[], string[]]>([
    ["ties keep list order", [result("a", 12), result("b", -3), result("c", 12)], ["a", "b", "c"], ["a", "c", "b"]],
    ["errors count as 0", [result("a", -1), result("b"), result("c", 2)], ["a", "b", "c"], ["c", "b", "a"]],
    ["no results: the whole list", [], ["x", "y"], ["x", "y"]],
    ["unlisted results dropped, unfetched slugs hidden", [result("a", 1), result("gone", 5)], ["a", "new"], ["a"]],
  ])("%s", (_case, results, slugs, expected) => {
    expect(cardOrder(new Map(results.map((r) => [r.slug, r])), slugs)).toEqual(expected);
  });
});
