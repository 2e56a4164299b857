// The settings backup: the Preferences window saves a small record after each
// change made there, and once per page load adopts what the backend holds
// where this machine has nothing of its own. The API key is never sent.
import { emit } from "../bridge";
import type { Identity } from "./apiKey";
import { backendFailureText, type Backend, type CloudSettingsRecord } from "./backend";
import { logWarn } from "./log";
import type { CloudSettingsChange, PreferencesState } from "./preferences";
import {
  readRefreshInterval,
  readSetting,
  SettingKey,
  WindowEvent,
  writeSetting,
  writeStartupSlugs,
} from "./settings";
import type { Store } from "./store";

export const CloudText = {
  saveFailed: (message: string) => `Cloud settings sync failed: ${message}`,
  purgeFailed: (message: string) => `Legacy cloud API key cleanup failed: ${message}`,
} as const;

/** The part of the Preferences window the backup reads and the restore sets. */
export interface PreferencesWindow {
  store: Store<PreferencesState>;
  setStartupList(startups: string[]): void;
  setNotifications(on: boolean): void;
}

export interface CloudSettingsOptions {
  identity: Identity | null;
  backend: Backend;
  preferences: () => PreferencesWindow;
}

const unknown = (error: unknown) => backendFailureText(error) || "unknown error";

export type CloudSettings = ReturnType<typeof createCloudSettings>;

export function createCloudSettings(options: CloudSettingsOptions) {
  const { identity, backend } = options;
  let restoreDone = false;
  let stopWatch: (() => void) | null = null;

  /** Saves the whole record, taking each field not given from the window. Not awaited by callers. */
  function saveCloudSettings(change: CloudSettingsChange = {}): void {
    if (!identity) return;
    const state = options.preferences().store.get();
    const interval = readRefreshInterval();
    backend
      .mutate("settings.saveSettings", {
        startupSlugs: change.startupSlugs ?? state.startups,
        notifications: change.notifications ?? state.notifications,
        // A stored interval that is not a number travels as null, which
        // both backends accept, rather than as NaN, which JSON cannot carry.
        refreshInterval: Number.isFinite(interval) ? interval : null,
        autostart: change.autostart ?? state.autostart,
      })
      .catch((error: unknown) => logWarn(CloudText.saveFailed(unknown(error))));
  }

  function restore(record: CloudSettingsRecord | null): void {
    if (restoreDone) return;
    restoreDone = true;
    const preferences = options.preferences();
    const hadNotificationChoice = readSetting(SettingKey.notifications) !== null;
    if (preferences.store.get().startups.length === 0 && record && record.startupSlugs.length > 0) {
      const startups = [...record.startupSlugs];
      writeStartupSlugs(startups);
      preferences.setStartupList(startups);
      emit(WindowEvent.startupsChanged).catch(() => {});
    }
    if (!hadNotificationChoice && record) {
      writeSetting(SettingKey.notifications, record.notifications ? "true" : "false");
      preferences.setNotifications(record.notifications);
    }
    if (record?.hasStoredApiKey) {
      backend.mutate("settings.purgeStoredApiKey").catch((error: unknown) => logWarn(CloudText.purgeFailed(unknown(error))));
    }
  }

  /** Follows the record until the first delivery (null included), which restores once. */
  function start(): void {
    if (!identity || stopWatch) return;
    stopWatch = backend.watch<CloudSettingsRecord | null>("settings.getSettings", (record) => restore(record ?? null));
  }

  function stop(): void {
    stopWatch?.();
    stopWatch = null;
  }

  return { saveCloudSettings, start, stop, restoreDone: () => restoreDone };
}
