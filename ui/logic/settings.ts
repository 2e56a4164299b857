// The settings both windows keep in the web view's local storage, which the
// two pages share. Every value is a string; reads follow fixed rules so that
// a stray value never breaks a page.

export const SettingKey = {
  startups: "vantly_startups",
  refreshInterval: "vantly_refresh_interval",
  notifications: "vantly_notifications",
  devLogs: "vantly_dev_logs",
  lastUpdateNotifiedVersion: "vantly_last_update_notified_version",
  reopenPreferencesAfterUpdate: "vantly_reopen_preferences_after_update",
  legacyApiKey: "vantly_api_key",
  growthDropsAnnounced: "vantly_growth_drops_announced",
  hideFigures: "vantly_hide_figures",
  panelFigure: "vantly_panel_figure",
  preferencesView: "vantly_preferences_view",
} as const;

/** Events the two windows send each other. */
export const WindowEvent = {
  startupsChanged: "startups-changed",
  apiKeyChanged: "api-key-changed",
  /** No payload: the hide-figures or panel-figure setting changed; read them again. */
  figureSettingsChanged: "figure-settings-changed",
} as const;

export const DEFAULT_REFRESH_MINUTES = 60;

export function readSetting(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeSetting(key: string, value: string): void {
  localStorage.setItem(key, value);
}

export function removeSetting(key: string): void {
  localStorage.removeItem(key);
}

/** The stored startup list; empty when absent or unreadable (and left as stored). */
export function readStartupSlugs(): string[] {
  const stored = readSetting(SettingKey.startups);
  if (!stored) return [];
  try {
    const parsed: unknown = JSON.parse(stored);
    // Anything but a list of texts is as unreadable as broken JSON.
    return Array.isArray(parsed) ? parsed.filter((slug): slug is string => typeof slug === "string") : [];
  } catch {
    return [];
  }
}

export function writeStartupSlugs(slugs: string[]): void {
  writeSetting(SettingKey.startups, JSON.stringify(slugs));
}

/** The slugs whose current growth drop has been announced; empty when unreadable. */
export function readAnnouncedGrowthDrops(): Set<string> {
  try {
    const parsed: unknown = JSON.parse(readSetting(SettingKey.growthDropsAnnounced) ?? "[]");
    return new Set(Array.isArray(parsed) ? parsed.filter((slug): slug is string => typeof slug === "string") : []);
  } catch {
    return new Set();
  }
}

export function writeAnnouncedGrowthDrops(slugs: Iterable<string>): void {
  try {
    writeSetting(SettingKey.growthDropsAnnounced, JSON.stringify([...slugs]));
  } catch {
    // Full or refused storage: the next start may announce a drop again.
  }
}

/** Minutes between refreshes; not a positive number when no timer should run. */
export function readRefreshInterval(): number {
  const stored = readSetting(SettingKey.refreshInterval);
  if (stored === null || stored === "") return DEFAULT_REFRESH_MINUTES;
  return parseInt(stored, 10);
}

/** Read at each use so a change in one window applies in the other at once. */
export function notificationsEnabled(): boolean {
  return readSetting(SettingKey.notifications) === "true";
}

export function devLogsEnabled(): boolean {
  return readSetting(SettingKey.devLogs) !== "false";
}

/** Trimmed, lower-case, inner whitespace runs as single hyphens. */
export function normalizeSlug(text: string): string {
  return text.trim().toLowerCase().replace(/\s+/g, "-");
}
