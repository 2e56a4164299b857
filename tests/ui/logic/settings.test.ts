import { beforeEach, describe, expect, it } from "vitest";
import { logError, logInfo, logWarn } from "../../../ui/logic/log";
import {
  devLogsEnabled,
  normalizeSlug,
  notificationsEnabled,
  readRefreshInterval,
  readStartupSlugs,
  SettingKey,
  writeStartupSlugs,
} from "../../../ui/logic/settings";
import { installFakeBridge } from "../fakeBridge";

function store(key: string, value: string | null) {
  if (value === null) localStorage.removeItem(key);
  else localStorage.setItem(key, value);
}

beforeEach(() => localStorage.clear());

describe("settings read rules", () => {
  it.each([
    [null, []],
    ['["a","b"]', ["a", "b"]],
    ["not json", []],
    ['{"a":1}', []],
    ['["a",3,null,"b"]', ["a", "b"]],
  ])("startup list %j reads as %j", (stored, expected) => {
    store(SettingKey.startups, stored);
    expect(readStartupSlugs()).toEqual(expected);
  });

  it("leaves an unreadable list as stored until it is next written", () => {
    store(SettingKey.startups, "not json");
    readStartupSlugs();
    expect(localStorage.getItem(SettingKey.startups)).toBe("not json");
    writeStartupSlugs(["a"]);
    expect(localStorage.getItem(SettingKey.startups)).toBe('["a"]');
  });

  it.each([
    [null, 60],
    ["", 60],
    ["15", 15],
    ["15 minutes", 15],
    ["0", 0],
    ["-5", -5],
    ["soon", NaN],
  ])("refresh interval %j reads as %d", (stored, expected) => {
    store(SettingKey.refreshInterval, stored);
    expect(readRefreshInterval()).toBe(expected);
  });

  it.each([
    [null, false, true],
    ["true", true, true],
    ["false", false, false],
    ["TRUE", false, true],
    ["no", false, true],
  ])("stored %j: notifications %s, developer logs %s", (stored, notifications, devLogs) => {
    store(SettingKey.notifications, stored);
    store(SettingKey.devLogs, stored);
    expect(notificationsEnabled()).toBe(notifications);
    expect(devLogsEnabled()).toBe(devLogs);
  });

  it.each([
    ["  My  Startup ", "my-startup"],
    ["ShipFast", "shipfast"],
    ["a\tb\n c", "a-b-c"],
    ["   ", ""],
  ])("slug of %j is %j", (text, slug) => {
    expect(normalizeSlug(text)).toBe(slug);
  });
});

describe("interface log calls", () => {
  it("prefix the message, pick the level and read the setting at each call", () => {
    const bridge = installFakeBridge();
    logInfo("one");
    logWarn("two");
    store(SettingKey.devLogs, "false");
    logError("dropped");
    store(SettingKey.devLogs, "true");
    logError("three");
    expect(bridge.logLines()).toEqual(["INFO [Vantly] one", "WARN [Vantly] two", "ERROR [Vantly] three"]);
  });

  it("record the location of the function that called them", () => {
    const bridge = installFakeBridge();
    function fetchSomething() {
      logInfo("x");
    }
    fetchSomething();
    expect(bridge.calls("plugin:log|log")[0].location).toMatch(/^fetchSomething@.*settings\.test\.ts:\d+:\d+$/);
  });

  it("do not fail when the host refuses the record", async () => {
    const bridge = installFakeBridge();
    bridge.handle("plugin:log|log", () => {
      throw "refused";
    });
    expect(() => logInfo("x")).not.toThrow();
    await Promise.resolve();
  });
});
