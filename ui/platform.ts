// The texts that name the desktop the app runs on. The interface is built for
// one platform, as the native layer is compiled for one: the build chooses
// (VANTLY_PLATFORM, else the build machine's own), and nothing below asks.

export type Platform = "linux" | "macos";

export interface PlatformTexts {
  /** Where API Settings says the key is kept. */
  keyStorage: string;
  /** The toast when the desktop refuses notifications. */
  notificationsBlocked: string;
  /** The version line's system name when the system cannot be asked. */
  systemName: string;
}

export const PLATFORM_TEXTS: Readonly<Record<Platform, PlatformTexts>> = {
  linux: {
    keyStorage: "Stored securely in your system keyring",
    notificationsBlocked: "Notifications are blocked in your desktop settings",
    systemName: "Linux",
  },
  macos: {
    keyStorage: "Stored securely in your macOS keychain",
    notificationsBlocked: "Notifications are blocked in macOS settings",
    systemName: "macOS",
  },
};

declare const __VANTLY_PLATFORM__: Platform;

export const platform: Platform = __VANTLY_PLATFORM__;

export const platformTexts: PlatformTexts = PLATFORM_TEXTS[platform];
