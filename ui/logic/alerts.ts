import { platformTexts } from "../platform";
import { formatCurrency } from "./money";
import { notificationFacility, type NotificationFacility } from "./notifications";
import type { StartupResults } from "./revlystClient";
import {
  notificationsEnabled,
  readAnnouncedGrowthDrops,
  SettingKey,
  writeAnnouncedGrowthDrops,
  writeSetting,
} from "./settings";
import { showToast } from "./toast";

export const MILESTONES = [1_000, 5_000, 10_000, 50_000, 100_000] as const;

export const AlertText = {
  growthTitle: "Vantly Alert",
  growthBody: (name: string, growth: number) => `${name}: Growth dropped to ${growth.toFixed(1)}%`,
  milestoneTitle: "Vantly Milestone! 🎉",
  milestoneBody: (name: string, milestone: number) => `${name} reached ${formatCurrency(milestone)} MRR!`,
} as const;

export interface Alerts {
  /** Compares a fetch's results with the previous ones and raises notices. */
  checkAlerts(results: StartupResults): void;
  /** The results the next fetch is compared with. */
  previous?(): StartupResults;
  /** Takes them over from a page that was let go. */
  restore?(previous: StartupResults): void;
}

/**
 * The growth drops to announce now. A drop is announced once: the slug is
 * remembered in local storage until its growth is back at or above 0, so
 * neither a new page nor a restart after an update repeats it. The memory
 * follows every fetch, even while notices are off, so turning them on never
 * replays an old drop. A failed fetch changes nothing.
 */
function newGrowthDrops(results: StartupResults): string[] {
  const announced = readAnnouncedGrowthDrops();
  const before = announced.size;
  const fresh: string[] = [];
  let cleared = false;
  for (const slug of announced) {
    if (!results.has(slug)) cleared = announced.delete(slug) || cleared;
  }
  for (const [slug, result] of results) {
    const growth = result.data?.growth30d;
    if (growth === undefined) continue;
    if (growth >= 0) cleared = announced.delete(slug) || cleared;
    else if (!announced.has(slug)) {
      announced.add(slug);
      fresh.push(slug);
    }
  }
  if (cleared || announced.size !== before) writeAnnouncedGrowthDrops(announced);
  return fresh;
}

/**
 * The popover's alerts. The previous results follow every fetch, even while
 * the setting is off, so turning it on never replays old crossings.
 */
export function createAlerts(facility: () => NotificationFacility | null = notificationFacility): Alerts {
  let previous: StartupResults = new Map();
  return {
    previous: () => previous,
    restore(kept) {
      previous = kept;
    },
    checkAlerts(results) {
      const before = previous;
      previous = results;
      const drops = newGrowthDrops(results);
      if (!notificationsEnabled()) return;
      const notices = facility();
      if (!notices) return;
      for (const [slug, result] of results) {
        const data = result.data;
        if (!data) continue;
        const prev = before.get(slug)?.data ?? null;
        if (drops.includes(slug)) {
          notices.show(AlertText.growthTitle, AlertText.growthBody(data.name, data.growth30d));
        }
        if (!prev) continue;
        for (const milestone of MILESTONES) {
          if (prev.mrr < milestone && data.mrr >= milestone) {
            notices.show(AlertText.milestoneTitle, AlertText.milestoneBody(data.name, milestone));
          }
        }
      }
    },
  };
}

export const NotificationToast = {
  disabled: "Notifications disabled",
  unsupported: "Notifications are not supported on this device",
  blocked: platformTexts.notificationsBlocked,
  enabled: "Notifications enabled",
} as const;

export interface NotificationSwitch {
  /** The switch's state as the Preferences window shows it. */
  enabled(): boolean;
  setEnabled(on: boolean): void;
  /** Backs the choice up; not waited for. */
  saveCloudSettings?(change: { notifications: boolean }): void;
}

/** The Notifications switch: turns the setting off, or on after asking for permission. */
export async function toggleNotifications(
  target: NotificationSwitch,
  facility: () => NotificationFacility | null = notificationFacility,
): Promise<void> {
  if (target.enabled()) {
    target.setEnabled(false);
    writeSetting(SettingKey.notifications, "false");
    target.saveCloudSettings?.({ notifications: false });
    showToast(NotificationToast.disabled, "error", 4000);
    return;
  }
  const notices = facility();
  if (!notices) {
    showToast(NotificationToast.unsupported, "error", 5200);
    return;
  }
  let permission = notices.permission();
  if (permission === "default") {
    try {
      permission = await notices.requestPermission();
    } catch {
      permission = "denied";
    }
  }
  if (permission !== "granted") {
    target.setEnabled(false);
    writeSetting(SettingKey.notifications, "false");
    showToast(NotificationToast.blocked, "error", 5200);
    return;
  }
  target.setEnabled(true);
  writeSetting(SettingKey.notifications, "true");
  target.saveCloudSettings?.({ notifications: true });
  showToast(NotificationToast.enabled, "success", 4000);
}
