import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createPreferencesLogic, KEY_TYPING_PAUSE_MS, type PreferencesLogic } from "../../../ui/logic/preferences";
import { readStartupSlugs, SettingKey, writeStartupSlugs } from "../../../ui/logic/settings";
import { toasts } from "../../../ui/logic/toast";
import { installFakeBridge, type FakeBridge } from "../fakeBridge";
import { serveRevlyst, startup } from "./revlyst";

let bridge: FakeBridge;
let logic: PreferencesLogic;
let keychain: Record<string, string>;
let cloudSaves: unknown[];

const toast = () => {
  const t = toasts.store.get().toast;
  return t && `${t.type} ${t.message} ${t.durationMs}`;
};
const fetched = () => bridge.calls("plugin:http|fetch").map((args) => String(args.url).split("/").pop());
const emitted = () => bridge.calls("plugin:event|emit").map((args) => `${args.event} ${JSON.stringify(args.payload)}`);
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  toasts.dismiss();
  keychain = {};
  cloudSaves = [];
  bridge = installFakeBridge("preferences");
  bridge.handle("load_secure_api_key", () => keychain.k ?? null);
  bridge.handle("store_secure_api_key", ({ apiKey }) => ((keychain.k = String(apiKey)), null));
  bridge.handle("clear_secure_api_key", () => (delete keychain.k, null));
  bridge.handle("plugin:autostart|is_enabled", () => true);
  serveRevlyst(bridge, { a: startup("Alpha", 1), b: startup("Beta", 2), "my-startup": startup("Mine", 3) });
});

afterEach(() => {
  logic?.stop();
  vi.useRealTimers();
});

async function open(): Promise<void> {
  logic = createPreferencesLogic({ saveCloudSettings: (change) => cloudSaves.push(change) });
  logic.start();
  await settle();
}

describe("page load", () => {
  it("writes the developer-logs default, loads the key and fetches once loaded", async () => {
    keychain.k = "rvl";
    writeStartupSlugs(["a", "b"]);
    await open();
    expect(localStorage.getItem(SettingKey.devLogs)).toBe("true");
    expect(logic.store.get()).toMatchObject({ keyText: "rvl", keyLoaded: true, autostart: true, selectedSlug: "a" });
    expect(bridge.logLines()[0]).toBe("INFO [Vantly] Fetching all startups: a, b");
    expect(logic.store.get().results.get("b")?.status).toBe("connected");
  });

  it("fetches once typing in the key field pauses, with the trimmed text, and never with an empty one", async () => {
    writeStartupSlugs(["a", "b"]);
    await open();
    const keys = () => bridge.calls("plugin:http|fetch").map((args) => (args.headers as string[][])[0][1]);
    for (const text of ["r", "rv", " rvl_x "]) {
      logic.setKeyText(text);
      await vi.advanceTimersByTimeAsync(KEY_TYPING_PAUSE_MS - 1);
    }
    expect(keys()).toEqual([]);
    expect(logic.store.get().results.size).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(keys()).toEqual(["Bearer rvl_x", "Bearer rvl_x"]);
    // Only a trailing space more: the same key, nothing to fetch again.
    logic.setKeyText(" rvl_x  ");
    await vi.advanceTimersByTimeAsync(KEY_TYPING_PAUSE_MS);
    expect(keys()).toHaveLength(2);
    logic.setKeyText("   ");
    await vi.advanceTimersByTimeAsync(KEY_TYPING_PAUSE_MS);
    expect(keys()).toHaveLength(2);
    expect(logic.store.get().results.size).toBe(0);
  });

  it("a save fetches at once, and the typing pause adds no second fetch", async () => {
    writeStartupSlugs(["a"]);
    await open();
    logic.setKeyText("rvl_new");
    await logic.saveKey();
    await settle();
    expect(fetched()).toEqual(["a"]);
    await vi.advanceTimersByTimeAsync(KEY_TYPING_PAUSE_MS);
    expect(fetched()).toEqual(["a"]);
  });
});

describe("startup list", () => {
  it("adds a normalised slug, announces it and fetches it with a toast", async () => {
    keychain.k = "rvl";
    await open();
    await logic.addStartup("  My  Startup ");
    await settle();
    expect(readStartupSlugs()).toEqual(["my-startup"]);
    expect(cloudSaves).toEqual([{ startupSlugs: ["my-startup"] }]);
    expect(emitted()).toContain("startups-changed null");
    expect(toast()).toBe("success Mine connected 4000");
    expect(logic.store.get().results.get("my-startup")?.status).toBe("connected");

    await logic.addStartup("My Startup");
    expect(toast()).toBe("success Startup already added 4000");
    expect(readStartupSlugs()).toEqual(["my-startup"]);
  });

  it("says when the new startup cannot be reached", async () => {
    keychain.k = "rvl";
    await open();
    await logic.addStartup("nope");
    expect(toast()).toBe("error Failed to connect nope 4000");
  });

  it("fetches only what has no result: a selection, an added or a removed startup", async () => {
    keychain.k = "rvl";
    writeStartupSlugs(["a", "b"]);
    await open();
    expect(fetched()).toEqual(["a", "b"]);
    logic.selectStartup("b");
    await settle();
    expect(fetched()).toEqual(["a", "b"]);
    await logic.addStartup("my-startup");
    await settle();
    expect(fetched()).toEqual(["a", "b", "my-startup"]);
    logic.removeStartup("a");
    await settle();
    expect(fetched()).toEqual(["a", "b", "my-startup"]);
    // A list restored from the backup fetches the startups it adds.
    logic.setStartupList(["b", "my-startup", "a"]);
    await settle();
    expect(fetched()).toEqual(["a", "b", "my-startup", "a"]);
  });

  it("a selected startup without a result is fetched on its own", async () => {
    keychain.k = "rvl";
    writeStartupSlugs(["a", "b"]);
    await open();
    logic.store.set({ results: new Map([["a", logic.store.get().results.get("a")!]]) });
    logic.selectStartup("b");
    await settle();
    expect(fetched()).toEqual(["a", "b", "b"]);
    expect(logic.store.get().results.get("b")?.status).toBe("connected");
  });

  it("ignores blank input without a toast or a save", async () => {
    await open();
    await logic.addStartup("   ");
    expect(toast()).toBeNull();
    expect(localStorage.getItem(SettingKey.startups)).toBeNull();
  });

  it("removes a slug, its result and its selection", async () => {
    keychain.k = "rvl";
    writeStartupSlugs(["a", "b"]);
    await open();
    logic.removeStartup("a");
    await settle();
    expect(readStartupSlugs()).toEqual(["b"]);
    expect(logic.store.get().selectedSlug).toBe("b");
    expect([...logic.store.get().results.keys()]).toEqual(["b"]);
    expect(toast()).toBe("success Startup removed 4000");
    expect(cloudSaves).toEqual([{ startupSlugs: ["b"] }]);
  });

  it("refreshes one slug, keeping its data while it loads", async () => {
    keychain.k = "rvl";
    writeStartupSlugs(["a"]);
    await open();
    const pending = logic.refreshStartup("a");
    expect(logic.store.get().results.get("a")).toMatchObject({ status: "loading", data: { name: "Alpha" } });
    await pending;
    expect(logic.store.get().results.get("a")?.status).toBe("connected");
  });
});

describe("saving the key", () => {
  it("saves the trimmed key, tells both windows and fetches", async () => {
    writeStartupSlugs(["a"]);
    await open();
    logic.setKeyText("  rvl_new  ");
    const saving = logic.saveKey();
    expect(logic.store.get().saving).toBe(true);
    await saving;
    await settle();
    expect(keychain.k).toBe("rvl_new");
    expect(logic.store.get()).toMatchObject({ keyText: "rvl_new", saving: false });
    expect(emitted()).toEqual(['api-key-changed "rvl_new"']);
    expect(toast()).toBe("success API key saved securely 4000");
    expect(logic.store.get().results.get("a")?.status).toBe("connected");
  });

  it("removes the key for blank text and empties the results", async () => {
    keychain.k = "rvl";
    writeStartupSlugs(["a"]);
    await open();
    logic.setKeyText("   ");
    await settle();
    await logic.saveKey();
    expect(keychain.k).toBeUndefined();
    expect(emitted()).toEqual(['api-key-changed ""']);
    expect(toast()).toBe("success API key removed 4000");
    expect(logic.store.get().results.size).toBe(0);
  });

  it("shows a failed save for 5.2 s and leaves the key as it was", async () => {
    await open();
    bridge.handle("store_secure_api_key", () => {
      throw "";
    });
    logic.setKeyText("rvl_x");
    await logic.saveKey();
    expect(toast()).toBe("error Failed to save API key 5200");
    expect(emitted()).toEqual([]);
    expect(logic.store.get().saving).toBe(false);
  });
});

describe("switches", () => {
  it("developer logs: stores, logs after storing, and toasts", async () => {
    await open();
    logic.toggleDevLogs();
    expect(localStorage.getItem(SettingKey.devLogs)).toBe("false");
    expect(toast()).toBe("error Developer logs disabled 4000");
    logic.toggleDevLogs();
    expect(localStorage.getItem(SettingKey.devLogs)).toBe("true");
    expect(toast()).toBe("success Developer logs enabled 4000");
    expect(bridge.logLines()).toEqual(["INFO [Vantly] Developer logs enabled by user"]);
  });

  it.each([
    ["success", () => "Logs exported successfully", "success Logs exported successfully 4000"],
    ["cancel", () => { throw "Export cancelled"; }, null],
    ["empty failure", () => { throw ""; }, "error Export failed 4000"],
    ["failure", () => { throw "No log files found"; }, "error No log files found 4000"],
  ])("export logs: %s", async (_case, answer, expected) => {
    await open();
    bridge.handle("export_logs", answer);
    await logic.exportLogs();
    expect(toast()).toBe(expected);
    expect(bridge.logLines()).toEqual(["INFO [Vantly] Exporting logs..."]);
  });

  it("launch at login flips and backs up only on success", async () => {
    await open();
    bridge.handle("plugin:autostart|disable", () => null);
    await logic.toggleAutostart();
    expect(logic.store.get().autostart).toBe(false);
    expect(cloudSaves).toEqual([{ autostart: false }]);
    bridge.handle("plugin:autostart|enable", () => {
      throw "Permission denied (os error 13)";
    });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await logic.toggleAutostart();
    expect(error).toHaveBeenCalledWith("Autostart toggle failed:", "Permission denied (os error 13)");
    expect(logic.store.get().autostart).toBe(false);
    expect(cloudSaves).toHaveLength(1);
  });
});
