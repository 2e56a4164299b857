import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SettingKey } from "../../../ui/logic/settings";
import { toasts } from "../../../ui/logic/toast";
import { createUpdateFlow, startPopoverUpdateStep, UpdateText } from "../../../ui/logic/updateFlow";
import { installFakeBridge, type FakeBridge } from "../fakeBridge";
import { recordingNotices } from "./fakeBackend";

let bridge: FakeBridge;
let shown: { message: string; type: string; durationMs: number; at: number }[];
let stopToasts: () => void;

const wire = (version = "1.2.0") => ({ rid: 7, currentVersion: "1.0.2", version, date: null, body: "<b>Fixes</b>", rawJson: {} });

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-03-01T12:00:00Z"));
  localStorage.clear();
  bridge = installFakeBridge("preferences");
  shown = [];
  stopToasts = toasts.store.subscribe(({ toast }) => {
    if (toast) shown.push({ message: toast.message, type: toast.type, durationMs: toast.durationMs, at: Date.now() });
  });
  bridge.handle("plugin:updater|check", () => wire());
  bridge.handle("plugin:updater|install", () => null);
  bridge.handle("plugin:window|hide", () => null);
  bridge.handle("plugin:process|restart", () => null);
});

afterEach(() => {
  stopToasts();
  toasts.dismiss();
  vi.useRealTimers();
});

/** A download that sends Started, `chunks` chunks of 100 bytes `every` ms apart, then Finished. */
function serveDownload(contentLength: number | null, chunks: number, every = 100) {
  bridge.handle("plugin:updater|download", async () => {
    bridge.fire("updater-download", { event: "Started", data: { contentLength } });
    for (let i = 0; i < chunks; i++) {
      await new Promise((resolve) => setTimeout(resolve, every));
      bridge.fire("updater-download", { event: "Progress", data: { chunkLength: 100 } });
    }
    bridge.fire("updater-download", { event: "Finished" });
    return null;
  });
}

async function runUpdate(flow = createUpdateFlow()) {
  await flow.checkForUpdates(false);
  const done = flow.handleUpdate();
  await vi.runAllTimersAsync();
  await done;
  return flow;
}

describe("handleUpdate", () => {
  it("without a length shows no percentages, then installs and restarts", async () => {
    serveDownload(null, 5);
    const flow = await runUpdate();
    expect(shown.map((t) => [t.message, t.durationMs])).toEqual([
      ["Update available: v1.2.0. Starting download...", 5200],
      ["Downloading v1.2.0...", 7000],
      ["Installing v1.2.0...", 5200],
      ["Installing v1.2.0...", 5200],
      ["Restarting Vantly to finish the update...", 5200],
    ]);
    expect(localStorage.getItem(SettingKey.reopenPreferencesAfterUpdate)).toBe("true");
    expect(bridge.calls("plugin:window|hide")).toHaveLength(1);
    expect(bridge.calls("plugin:process|restart")).toHaveLength(1);
    expect(flow.store.get()).toMatchObject({ updateStatus: "restarting", busy: false });
  });

  it("throttles progress toasts to one per 1.5 s and never shows 100 %", async () => {
    serveDownload(5000, 50);
    await runUpdate();
    const progress = shown.filter((t) => /%$/.test(t.message));
    expect(progress.map((t) => t.message)).toEqual([
      "Downloading v1.2.0... 2%",
      "Downloading v1.2.0... 32%",
      "Downloading v1.2.0... 62%",
      "Downloading v1.2.0... 92%",
    ]);
    for (let i = 1; i < progress.length; i++) expect(progress[i].at - progress[i - 1].at).toBeGreaterThanOrEqual(1500);
    expect(progress.every((t) => t.durationMs === 2400)).toBe(true);
  });

  it("caps the percentage at 99 when more arrives than announced", async () => {
    serveDownload(100, 3, 2000);
    await runUpdate();
    expect(shown.filter((t) => /%$/.test(t.message)).map((t) => t.message)).toEqual([
      "Downloading v1.2.0... 99%",
      "Downloading v1.2.0... 99%",
      "Downloading v1.2.0... 99%",
    ]);
  });

  it("announces the installed version when notices are allowed", async () => {
    serveDownload(null, 0);
    const notices = recordingNotices("granted");
    const flow = createUpdateFlow({
      check: async () => (await import("../../../ui/bridge")).updater.check(),
      hideWindow: async () => {},
      restart: async () => {},
      notices: notices.facility,
      wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    });
    await runUpdate(flow);
    expect(notices.shown).toEqual([["Vantly Updated! 🎉", "Version 1.2.0 installed. Restarting..."]]);
  });

  it("a failed install goes back to available with the error toast", async () => {
    serveDownload(null, 1);
    bridge.handle("plugin:updater|install", () => {
      throw "signature mismatch";
    });
    const flow = await runUpdate();
    expect(shown.at(-1)).toMatchObject({ message: "Update install failed: signature mismatch", type: "error", durationMs: 6000 });
    expect(flow.store.get()).toMatchObject({ updateStatus: "available", busy: false });
    expect(bridge.logLines()).toContain("INFO [Vantly] handleUpdate error: signature mismatch");
    expect(localStorage.getItem(SettingKey.reopenPreferencesAfterUpdate)).toBeNull();
  });

  it("drops the offer when the endpoint cannot be reached", async () => {
    const flow = createUpdateFlow();
    await flow.checkForUpdates(false);
    bridge.handle("plugin:updater|check", () => {
      throw "connection refused";
    });
    await flow.handleUpdate();
    expect(shown.map((t) => t.message)).toEqual(["You're on the latest version"]);
    expect(flow.store.get()).toMatchObject({ updateStatus: "idle", update: null, busy: false });
  });
});

describe("checkForUpdates", () => {
  it.each([
    { answer: () => wire("2.0.0"), toast: ["New version available: v2.0.0", "success", 5200], status: "available" },
    { answer: () => null, toast: ["You're on the latest version", "success", 4200], status: "idle" },
    {
      answer: () => {
        throw "offline";
      },
      toast: ["Update check failed: offline", "error", 5200],
      status: "idle",
    },
  ])("manual check ends $status", async ({ answer, toast, status }) => {
    bridge.handle("plugin:updater|check", answer);
    const flow = createUpdateFlow();
    await flow.checkForUpdates(true);
    expect(shown.map((t) => [t.message, t.type, t.durationMs])).toEqual([toast]);
    expect(flow.store.get().updateStatus).toBe(status);
  });

  it("on page load finds an update without a toast and keeps the notes as text", async () => {
    const flow = createUpdateFlow();
    await flow.checkForUpdates(false);
    expect(shown).toEqual([]);
    expect(flow.store.get().update).toEqual({ version: "1.2.0", notes: "<b>Fixes</b>" });
    expect(bridge.logLines()).toEqual([
      `INFO [Vantly] ${UpdateText.calling}`,
      "INFO [Vantly] [UPDATE-DEBUG] check() returned: update found, type: object",
      "INFO [Vantly] checkForUpdates: update available v1.2.0",
    ]);
  });
});

describe("popover start-up step", () => {
  beforeEach(() => {
    bridge = installFakeBridge("main");
    bridge.handle("open_preferences", () => null);
    bridge.handle("plugin:updater|check", () => null);
  });

  it("consumes the reopen request exactly once, 900 ms after start", async () => {
    localStorage.setItem(SettingKey.reopenPreferencesAfterUpdate, "true");
    startPopoverUpdateStep();
    expect(localStorage.getItem(SettingKey.reopenPreferencesAfterUpdate)).toBeNull();
    await vi.advanceTimersByTimeAsync(899);
    expect(bridge.calls("open_preferences")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.calls("open_preferences")).toHaveLength(1);
    startPopoverUpdateStep();
    await vi.advanceTimersByTimeAsync(2000);
    expect(bridge.calls("open_preferences")).toHaveLength(1);
  });

  it("cancels the reopen when the popover's logic stops first", async () => {
    localStorage.setItem(SettingKey.reopenPreferencesAfterUpdate, "true");
    const stop = startPopoverUpdateStep();
    await vi.advanceTimersByTimeAsync(500);
    stop();
    await vi.advanceTimersByTimeAsync(1000);
    expect(bridge.calls("open_preferences")).toHaveLength(0);
  });

  it("announces each version once", async () => {
    localStorage.setItem(SettingKey.notifications, "true");
    const notices = recordingNotices("granted");
    let version = "1.2.0";
    const check = async () => ({ version }) as never;
    startPopoverUpdateStep({ check, notices: notices.facility });
    await vi.advanceTimersByTimeAsync(0);
    startPopoverUpdateStep({ check, notices: notices.facility });
    await vi.advanceTimersByTimeAsync(0);
    version = "1.3.0";
    startPopoverUpdateStep({ check, notices: notices.facility });
    await vi.advanceTimersByTimeAsync(0);
    expect(notices.shown).toEqual([
      ["Vantly update available", "Version 1.2.0 is ready to install."],
      ["Vantly update available", "Version 1.3.0 is ready to install."],
    ]);
    expect(localStorage.getItem(SettingKey.lastUpdateNotifiedVersion)).toBe("1.3.0");
  });

  it.each([
    { name: "notifications off", setting: null, permission: "granted" as const },
    { name: "permission not granted", setting: "true", permission: "default" as const },
  ])("announces nothing with $name", async ({ setting, permission }) => {
    if (setting) localStorage.setItem(SettingKey.notifications, setting);
    const notices = recordingNotices(permission);
    startPopoverUpdateStep({ check: async () => ({ version: "1.2.0" }) as never, notices: notices.facility });
    await vi.advanceTimersByTimeAsync(0);
    expect(notices.shown).toEqual([]);
    expect(localStorage.getItem(SettingKey.lastUpdateNotifiedVersion)).toBeNull();
  });
});

describe("checkNow (the tray menu's Check for Updates…)", () => {
  it("checks as the button does, with its toast", async () => {
    const flow = createUpdateFlow();
    flow.checkNow();
    await vi.runAllTimersAsync();
    expect(bridge.calls("plugin:updater|check")).toHaveLength(1);
    expect(flow.store.get().updateStatus).toBe("available");
    expect(shown.map((t) => t.type)).toEqual(["success"]);
  });

  it("does not start a second check while one runs", async () => {
    let answer: (value: unknown) => void = () => {};
    bridge.handle("plugin:updater|check", () => new Promise((resolve) => (answer = resolve)));
    const flow = createUpdateFlow();
    flow.checkNow();
    flow.checkNow();
    answer(null);
    await vi.runAllTimersAsync();
    expect(bridge.calls("plugin:updater|check")).toHaveLength(1);
  });
});
