import { beforeEach, describe, expect, it } from "vitest";
import { apiKeyScope, clearApiKey, loadApiKey, saveApiKey, type Identity } from "../../../ui/logic/apiKey";
import { SettingKey } from "../../../ui/logic/settings";
import { installFakeBridge, type FakeBridge } from "../fakeBridge";

const ME: Identity = { identityKey: "id1", email: "Me@Example.com" };
const SCOPED = "revlyst_api_key::id1::me@example.com";
const UNSCOPED = "revlyst_api_key";

let bridge: FakeBridge;
let keychain: Record<string, string>;
let failing: Record<string, string>;

/** A key store like the host's: accounts by scope, failures on demand. */
function installKeychain(): void {
  const account = (scope: unknown) =>
    typeof scope === "string" && scope.trim() ? `${UNSCOPED}::${scope.trim()}` : UNSCOPED;
  const guard = (cmd: string) => {
    if (cmd in failing) throw failing[cmd];
  };
  bridge.handle("load_secure_api_key", ({ scope }) => (guard("load_secure_api_key"), keychain[account(scope)] ?? null));
  bridge.handle("store_secure_api_key", ({ apiKey, scope }) => {
    guard("store_secure_api_key");
    keychain[account(scope)] = String(apiKey);
    return null;
  });
  bridge.handle("clear_secure_api_key", ({ scope }) => {
    guard("clear_secure_api_key");
    delete keychain[account(scope)];
    return null;
  });
}

beforeEach(() => {
  localStorage.clear();
  keychain = {};
  failing = {};
  bridge = installFakeBridge();
  installKeychain();
});

describe("apiKeyScope", () => {
  it.each([
    [" id1 ", " Me@Example.COM ", "id1::me@example.com"],
    ["id1", "", null],
    ["", "me@example.com", null],
    [null, null, null],
  ])("%j + %j → %j", (key, email, scope) => {
    expect(apiKeyScope(key, email)).toBe(scope);
  });
});

describe("loadApiKey", () => {
  it.each<[string, Identity | null, Record<string, string>, string | null, string, Record<string, string>, string | null, string[]]>([
    ["scoped key wins over a local copy", ME, { [SCOPED]: " rvl_s " }, "rvl_l", "rvl_s", { [SCOPED]: " rvl_s " }, null, []],
    [
      "unscoped key moves under the scope",
      ME,
      { [UNSCOPED]: "rvl_u" },
      null,
      "rvl_u",
      { [SCOPED]: "rvl_u" },
      null,
      ["INFO [Vantly] Migrated Revlyst API key from legacy secure storage to scoped secure storage"],
    ],
    [
      "local copy moves under the scope",
      ME,
      {},
      " rvl_l ",
      "rvl_l",
      { [SCOPED]: "rvl_l" },
      null,
      ["INFO [Vantly] Migrated legacy Revlyst API key from localStorage to secure storage"],
    ],
    [
      "no identity: local copy moves to the unscoped entry",
      null,
      {},
      "rvl_l",
      "rvl_l",
      { [UNSCOPED]: "rvl_l" },
      null,
      ["INFO [Vantly] Migrated legacy Revlyst API key from localStorage to secure storage"],
    ],
    ["no identity: the unscoped entry is read", null, { [UNSCOPED]: "rvl_u" }, null, "rvl_u", { [UNSCOPED]: "rvl_u" }, null, []],
    ["nothing anywhere", ME, { [UNSCOPED]: "   " }, "  ", "", { [UNSCOPED]: "   " }, "  ", []],
  ])("%s", async (_case, identity, stored, local, key, after, localAfter, lines) => {
    Object.assign(keychain, stored);
    if (local !== null) localStorage.setItem(SettingKey.legacyApiKey, local);
    expect(await loadApiKey(identity)).toBe(key);
    expect(keychain).toEqual(after);
    expect(localStorage.getItem(SettingKey.legacyApiKey)).toBe(localAfter);
    expect(bridge.logLines()).toEqual(lines);
  });

  it("after moving the unscoped key, finds it under the scope next time", async () => {
    keychain[UNSCOPED] = "rvl_u";
    await loadApiKey(ME);
    bridge.invocations.length = 0;
    expect(await loadApiKey(ME)).toBe("rvl_u");
    expect(bridge.calls("load_secure_api_key")).toEqual([{ scope: "id1::me@example.com" }]);
  });

  it("keeps and returns the local copy when storing it fails, and tries again next load", async () => {
    localStorage.setItem(SettingKey.legacyApiKey, "rvl_l");
    failing.store_secure_api_key = "keychain locked";
    expect(await loadApiKey(ME)).toBe("rvl_l");
    expect(localStorage.getItem(SettingKey.legacyApiKey)).toBe("rvl_l");
    expect(bridge.logLines()).toEqual(["WARN [Vantly] Legacy API key migration failed: keychain locked"]);
    delete failing.store_secure_api_key;
    expect(await loadApiKey(ME)).toBe("rvl_l");
    expect(keychain).toEqual({ [SCOPED]: "rvl_l" });
    expect(localStorage.getItem(SettingKey.legacyApiKey)).toBeNull();
  });

  it("logs a failing read and still finds the local copy; an empty failure text reads unknown error", async () => {
    failing.load_secure_api_key = "";
    localStorage.setItem(SettingKey.legacyApiKey, "rvl_l");
    expect(await loadApiKey(ME)).toBe("rvl_l");
    expect(bridge.logLines()).toEqual([
      "WARN [Vantly] Secure API key read failed: unknown error",
      "WARN [Vantly] Legacy secure API key migration failed: unknown error",
      "INFO [Vantly] Migrated legacy Revlyst API key from localStorage to secure storage",
    ]);
    expect(bridge.logLines().join("\n")).not.toContain("rvl_l");
  });
});

describe("saveApiKey and clearApiKey", () => {
  it("stores the trimmed key under the scope and clears the older places", async () => {
    Object.assign(keychain, { [UNSCOPED]: "old" });
    localStorage.setItem(SettingKey.legacyApiKey, "older");
    expect(await saveApiKey("  rvl_new  ", ME)).toBe("rvl_new");
    expect(keychain).toEqual({ [SCOPED]: "rvl_new" });
    expect(localStorage.getItem(SettingKey.legacyApiKey)).toBeNull();
  });

  it("removes the key everywhere for blank text", async () => {
    Object.assign(keychain, { [UNSCOPED]: "old", [SCOPED]: "new" });
    expect(await saveApiKey("   ", ME)).toBe("");
    expect(keychain).toEqual({});
  });

  it("fails with the key store's text", async () => {
    failing.store_secure_api_key = "user canceled";
    await expect(saveApiKey("rvl", ME)).rejects.toBe("user canceled");
  });

  it("clears, and only logs a failure", async () => {
    Object.assign(keychain, { [UNSCOPED]: "old", [SCOPED]: "new" });
    await clearApiKey(ME);
    expect(keychain).toEqual({});
    failing.clear_secure_api_key = "denied";
    await expect(clearApiKey(null)).resolves.toBeUndefined();
    expect(bridge.logLines()).toEqual(["WARN [Vantly] Secure API key clear failed: denied"]);
  });
});
