import { describe, expect, it } from "vitest";
import { NotificationToast } from "../../ui/logic/alerts";
import { platform, PLATFORM_TEXTS, platformTexts } from "../../ui/platform";

describe("platform texts", () => {
  it.each([
    ["linux", "Stored securely in your system keyring", "Notifications are blocked in your desktop settings", "Linux"],
    ["macos", "Stored securely in your macOS keychain", "Notifications are blocked in macOS settings", "macOS"],
  ] as const)("%s", (name, keyStorage, notificationsBlocked, systemName) => {
    expect(PLATFORM_TEXTS[name]).toEqual({ keyStorage, notificationsBlocked, systemName });
  });

  it("this build is for Linux, and no Linux text names macOS", () => {
    expect(platform).toBe("linux");
    expect(platformTexts).toBe(PLATFORM_TEXTS.linux);
    expect(Object.values(PLATFORM_TEXTS.linux).join(" ")).not.toMatch(/mac|keychain/i);
    expect(NotificationToast.blocked).toBe("Notifications are blocked in your desktop settings");
  });
});
