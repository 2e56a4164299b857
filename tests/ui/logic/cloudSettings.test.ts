import { beforeEach, describe, expect, it } from "vitest";
import { createCloudSettings } from "../../../ui/logic/cloudSettings";
import { createPreferencesLogic } from "../../../ui/logic/preferences";
import { SettingKey } from "../../../ui/logic/settings";
import { installFakeBridge, type FakeBridge } from "../fakeBridge";
import { ALICE, FakeBackend } from "./fakeBackend";

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

let bridge: FakeBridge;
let backend: FakeBackend;

beforeEach(() => {
  localStorage.clear();
  bridge = installFakeBridge("preferences");
  backend = new FakeBackend();
});

function preferencesWithBackup(identity = ALICE as typeof ALICE | null) {
  let cloud!: ReturnType<typeof createCloudSettings>;
  const preferences = createPreferencesLogic({ identity, saveCloudSettings: (change) => cloud.saveCloudSettings(change) });
  cloud = createCloudSettings({ identity, backend, preferences: () => preferences });
  return { preferences, cloud };
}

const record = (fields: Partial<{ startupSlugs: string[]; notifications: boolean; hasStoredApiKey: boolean }>) => ({
  startupSlugs: [],
  notifications: false,
  refreshInterval: 60,
  autostart: false,
  hasStoredApiKey: false,
  ...fields,
});

describe("restoreCloudSettings", () => {
  it.each([
    {
      name: "a new machine adopts the list and the notification choice",
      local: { startups: null, notifications: null },
      record: record({ startupSlugs: ["acme", "beta"], notifications: true }),
      expected: { startups: ["acme", "beta"], notifications: "true", changed: 1, purges: 0 },
    },
    {
      name: "a local list is left as it is",
      local: { startups: '["mine"]', notifications: null },
      record: record({ startupSlugs: ["a", "b", "c"] }),
      expected: { startups: ["mine"], notifications: "false", changed: 0, purges: 0 },
    },
    {
      name: "a local notification choice wins",
      local: { startups: null, notifications: "false" },
      record: record({ notifications: true }),
      expected: { startups: [], notifications: "false", changed: 0, purges: 0 },
    },
    {
      name: "a null record adopts and purges nothing",
      local: { startups: null, notifications: null },
      record: null,
      expected: { startups: [], notifications: null, changed: 0, purges: 0 },
    },
    {
      name: "a stored key copy is purged",
      local: { startups: '["mine"]', notifications: "true" },
      record: record({ hasStoredApiKey: true }),
      expected: { startups: ["mine"], notifications: "true", changed: 0, purges: 1 },
    },
  ])("$name", async ({ local, record, expected }) => {
    if (local.startups !== null) localStorage.setItem(SettingKey.startups, local.startups);
    if (local.notifications !== null) localStorage.setItem(SettingKey.notifications, local.notifications);
    const { preferences, cloud } = preferencesWithBackup();
    cloud.start();
    backend.deliver("settings.getSettings", record);
    await flush();

    expect(preferences.store.get().startups).toEqual(expected.startups);
    expect(JSON.parse(localStorage.getItem(SettingKey.startups) ?? "[]")).toEqual(expected.startups);
    expect(localStorage.getItem(SettingKey.notifications)).toBe(expected.notifications);
    expect(preferences.store.get().notifications).toBe(expected.notifications === "true");
    expect(bridge.calls("plugin:event|emit").filter((e) => e.event === "startups-changed")).toHaveLength(expected.changed);
    expect(backend.calls("settings.purgeStoredApiKey")).toHaveLength(expected.purges);
    // The restore itself saves nothing and never asks for a permission.
    expect(backend.calls("settings.saveSettings")).toEqual([]);
  });

  it("runs once per page, however often the record is delivered", () => {
    const { cloud } = preferencesWithBackup();
    cloud.start();
    backend.deliver("settings.getSettings", record({ hasStoredApiKey: true }));
    backend.deliver("settings.getSettings", record({ hasStoredApiKey: true }));
    expect(backend.calls("settings.purgeStoredApiKey")).toHaveLength(1);
  });

  it("logs a failed purge", async () => {
    backend.failures.set("settings.purgeStoredApiKey", () => "offline");
    const { cloud } = preferencesWithBackup();
    cloud.start();
    backend.deliver("settings.getSettings", record({ hasStoredApiKey: true }));
    await flush();
    expect(bridge.logLines()).toContain("WARN [Vantly] Legacy cloud API key cleanup failed: offline");
  });

  it("does not subscribe without an identity", () => {
    const { cloud } = preferencesWithBackup(null);
    cloud.start();
    expect(backend.watching("settings.getSettings")).toBe(0);
  });
});

describe("saveCloudSettings", () => {
  it("sends the whole record, the given fields over the window's, and never the key", async () => {
    localStorage.setItem(SettingKey.startups, '["a"]');
    localStorage.setItem(SettingKey.notifications, "true");
    localStorage.setItem(SettingKey.refreshInterval, "15");
    localStorage.setItem(SettingKey.legacyApiKey, "rvl_secret");
    const { cloud } = preferencesWithBackup();
    cloud.saveCloudSettings({ autostart: true });
    cloud.saveCloudSettings({ startupSlugs: ["a", "b"] });
    expect(backend.calls("settings.saveSettings")).toEqual([
      { startupSlugs: ["a"], notifications: true, refreshInterval: 15, autostart: true },
      { startupSlugs: ["a", "b"], notifications: true, refreshInterval: 15, autostart: false },
    ]);
    expect(JSON.stringify(backend.mutations)).not.toContain("rvl_secret");
  });

  it("sends an unreadable interval as null", () => {
    localStorage.setItem(SettingKey.refreshInterval, "soon");
    const { cloud } = preferencesWithBackup();
    cloud.saveCloudSettings();
    expect(backend.calls("settings.saveSettings")[0].refreshInterval).toBeNull();
  });

  it("is called by adding and removing a startup", async () => {
    const { preferences } = preferencesWithBackup();
    preferences.setAddText("My  Startup");
    await preferences.addStartup();
    preferences.removeStartup("my-startup");
    expect(backend.calls("settings.saveSettings").map((c) => c.startupSlugs)).toEqual([["my-startup"], []]);
  });

  it("logs a failed save and sends nothing without an identity", async () => {
    backend.failures.set("settings.saveSettings", () => "");
    preferencesWithBackup().cloud.saveCloudSettings();
    await flush();
    expect(bridge.logLines()).toContain("WARN [Vantly] Cloud settings sync failed: unknown error");
    preferencesWithBackup(null).cloud.saveCloudSettings();
    expect(backend.calls("settings.saveSettings")).toHaveLength(1);
  });
});
