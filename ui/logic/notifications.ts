// The web view's desktop notifications, which may be missing altogether.

export type NotificationPermissionState = "default" | "granted" | "denied";

export interface NotificationFacility {
  permission(): NotificationPermissionState;
  /** Asks the user; yields the new state. */
  requestPermission(): Promise<NotificationPermissionState>;
  /** Shows a notice with a title and a body, nothing else. */
  show(title: string, body: string): void;
}

/** The page's notification facility, or null when the web view has none. */
export function notificationFacility(): NotificationFacility | null {
  const Notice = (globalThis as { Notification?: typeof Notification }).Notification;
  if (typeof Notice !== "function") return null;
  return {
    permission: () => Notice.permission as NotificationPermissionState,
    requestPermission: async () => (await Notice.requestPermission()) as NotificationPermissionState,
    show(title, body) {
      try {
        new Notice(title, { body });
      } catch {
        // A notice the facility refuses is simply not seen.
      }
    },
  };
}
