import { autostart, emit, invoke } from "../bridge";
import { toggleNotifications as runNotificationSwitch } from "./alerts";
import { announceApiKey, saveApiKey, watchApiKey, type Identity } from "./apiKey";
import { failureText, logInfo } from "./log";
import { fetchStartup, fetchStartups, type StartupResult } from "./revlystClient";
import {
  devLogsEnabled,
  normalizeSlug,
  notificationsEnabled,
  readSetting,
  readStartupSlugs,
  SettingKey,
  WindowEvent,
  writeSetting,
  writeStartupSlugs,
} from "./settings";
import { createStore, type Store } from "./store";
import { showToast } from "./toast";

/** What a backup of the settings may carry; the rest comes from the window's state. */
export interface CloudSettingsChange {
  startupSlugs?: string[];
  notifications?: boolean;
  autostart?: boolean;
}

export interface PreferencesState {
  /** The window's own copy of the startup list. */
  startups: string[];
  /** Slug → result, entry by entry, "loading" included. */
  results: ReadonlyMap<string, StartupResult>;
  /** The startup shown on the Startups page. */
  selectedSlug: string | null;
  /** The API-key field's text, which is also the key the window's fetches use. */
  keyText: string;
  keyLoaded: boolean;
  saving: boolean;
  /** The text of the add-startup field. */
  addText: string;
  devLogs: boolean;
  notifications: boolean;
  /** Launch at login, false until known. */
  autostart: boolean;
}

export interface PreferencesOptions {
  identity?: Identity | null;
  /** Backs the settings up (when an account is present); not waited for. */
  saveCloudSettings?: (change: CloudSettingsChange) => void;
}

export const PreferencesText = {
  startupAlreadyAdded: "Startup already added",
  startupRemoved: "Startup removed",
  devLogsEnabledLine: "Developer logs enabled by user",
  devLogsEnabled: "Developer logs enabled",
  devLogsDisabled: "Developer logs disabled",
  keySaved: "API key saved securely",
  keyRemoved: "API key removed",
  keySaveFailed: "Failed to save API key",
  exporting: "Exporting logs...",
  exportCancelled: "Export cancelled",
  exportFailed: "Export failed",
  connected: (name: string) => `${name} connected`,
  connectFailed: (slug: string) => `Failed to connect ${slug}`,
} as const;

const KEY_ERROR_TOAST_MS = 5200;

export type PreferencesLogic = ReturnType<typeof createPreferencesLogic>;

/** The Preferences window's state and actions. */
export function createPreferencesLogic(options: PreferencesOptions = {}) {
  let identity = options.identity ?? null;
  const store: Store<PreferencesState> = createStore<PreferencesState>({
    startups: readStartupSlugs(),
    results: new Map(),
    selectedSlug: null,
    keyText: "",
    keyLoaded: false,
    saving: false,
    addText: "",
    devLogs: devLogsEnabled(),
    notifications: notificationsEnabled(),
    autostart: false,
  });
  let stopKeyWatch: (() => void) | null = null;

  const saveCloud = (change: CloudSettingsChange) => {
    try {
      options.saveCloudSettings?.(change);
    } catch {
      // The backup reports its own failures; a change here stands regardless.
    }
  };

  /**
   * Applies a change; once the key has loaded, a new key text, list or
   * selection fetches every listed startup again (or clears the results).
   */
  function update(change: Partial<PreferencesState>): void {
    const before = store.get();
    store.set(change);
    const after = store.get();
    if (!after.keyLoaded) return;
    const triggered =
      !before.keyLoaded ||
      before.keyText !== after.keyText ||
      before.startups !== after.startups ||
      before.selectedSlug !== after.selectedSlug;
    if (!triggered) return;
    if (after.keyText && after.startups.length > 0) void fetchAllStartups();
    else store.set({ results: new Map() });
  }

  function setResult(result: StartupResult): void {
    const results = new Map(store.get().results);
    results.set(result.slug, result);
    store.set({ results });
  }

  async function fetchAllStartups(): Promise<void> {
    const { keyText, startups } = store.get();
    if (!keyText || startups.length === 0) return;
    logInfo(`Fetching all startups: ${startups.join(", ")}`);
    store.set({ results: new Map(startups.map((slug) => [slug, { slug, status: "loading", data: null }])) });
    const results = await fetchStartups(startups, keyText, "preferences");
    store.set({ results });
    if (store.get().selectedSlug === null && startups.length > 0) update({ selectedSlug: startups[0] });
  }

  async function refreshStartup(slug: string): Promise<void> {
    const { keyText, results } = store.get();
    if (!keyText) return;
    const previous = results.get(slug);
    setResult({ ...(previous ?? { slug, data: null }), slug, status: "loading" });
    setResult(await fetchStartup(slug, keyText, "preferences"));
  }

  function announceList(startups: string[]): void {
    writeStartupSlugs(startups);
    saveCloud({ startupSlugs: startups });
    void emit(WindowEvent.startupsChanged).catch(() => {});
  }

  async function addStartup(text: string = store.get().addText): Promise<void> {
    const slug = normalizeSlug(text);
    if (!slug) return;
    if (store.get().startups.includes(slug)) {
      showToast(PreferencesText.startupAlreadyAdded);
      return;
    }
    const startups = [...store.get().startups, slug];
    announceList(startups);
    update({ startups, addText: "" });
    const { keyText } = store.get();
    if (!keyText) return;
    setResult({ slug, status: "loading", data: null });
    const result = await fetchStartup(slug, keyText, "preferences");
    setResult(result);
    showToast(
      result.status === "connected" && result.data
        ? PreferencesText.connected(result.data.name || slug)
        : PreferencesText.connectFailed(slug),
    );
  }

  function removeStartup(slug: string): void {
    const state = store.get();
    const startups = state.startups.filter((listed) => listed !== slug);
    const results = new Map(state.results);
    results.delete(slug);
    announceList(startups);
    update({
      startups,
      results,
      selectedSlug: state.selectedSlug === slug ? (startups[0] ?? null) : state.selectedSlug,
    });
    showToast(PreferencesText.startupRemoved);
  }

  function toggleDevLogs(): void {
    const on = !store.get().devLogs;
    store.set({ devLogs: on });
    writeSetting(SettingKey.devLogs, on ? "true" : "false");
    if (on) logInfo(PreferencesText.devLogsEnabledLine);
    if (on) showToast(PreferencesText.devLogsEnabled, "success");
    else showToast(PreferencesText.devLogsDisabled, "error");
  }

  async function saveKey(): Promise<void> {
    const text = store.get().keyText.trim();
    store.set({ saving: true });
    try {
      const key = await saveApiKey(text, identity);
      update({ keyText: key, keyLoaded: true });
      await announceApiKey(key);
      showToast(key ? PreferencesText.keySaved : PreferencesText.keyRemoved);
      if (key && store.get().startups.length > 0) void fetchAllStartups();
      else store.set({ results: new Map() });
    } catch (error) {
      showToast(failureText(error, PreferencesText.keySaveFailed), "error", KEY_ERROR_TOAST_MS);
    } finally {
      store.set({ saving: false });
    }
  }

  async function toggleAutostart(): Promise<void> {
    const on = !store.get().autostart;
    try {
      if (on) await autostart.enable();
      else await autostart.disable();
    } catch (error) {
      console.error("Autostart toggle failed:", error);
      return;
    }
    store.set({ autostart: on });
    saveCloud({ autostart: on });
  }

  async function exportLogs(): Promise<void> {
    logInfo(PreferencesText.exporting);
    try {
      showToast(await invoke<string>("export_logs"));
    } catch (error) {
      const message = failureText(error, "");
      if (message === PreferencesText.exportCancelled) return;
      showToast(message || PreferencesText.exportFailed);
    }
  }

  function watchKey(): void {
    stopKeyWatch?.();
    stopKeyWatch = watchApiKey(identity, (keyText) => update({ keyText, keyLoaded: true }));
  }

  return {
    store,
    fetchAllStartups,
    refreshStartup,
    addStartup,
    removeStartup,
    toggleDevLogs,
    saveKey,
    toggleAutostart,
    exportLogs,
    toggleNotifications: () =>
      runNotificationSwitch({
        enabled: () => store.get().notifications,
        setEnabled: (notifications) => store.set({ notifications }),
        saveCloudSettings: saveCloud,
      }),
    /** Every edit of the key field. */
    setKeyText: (keyText: string) => update({ keyText }),
    setAddText: (addText: string) => store.set({ addText }),
    selectStartup: (selectedSlug: string | null) => update({ selectedSlug }),
    /** Takes a list from elsewhere (the cloud backup) as the window's list. */
    setStartupList: (startups: string[]) => update({ startups }),
    setNotifications: (notifications: boolean) => store.set({ notifications }),
    setAutostart: (on: boolean) => store.set({ autostart: on }),
    /** Page load: developer logs default, key load, launch-at-login state. */
    start(): void {
      if (readSetting(SettingKey.devLogs) === null) writeSetting(SettingKey.devLogs, "true");
      store.set({ devLogs: devLogsEnabled() });
      watchKey();
      autostart.isEnabled().then(
        (on) => store.set({ autostart: Boolean(on) }),
        () => store.set({ autostart: false }),
      );
    },
    stop(): void {
      stopKeyWatch?.();
      stopKeyWatch = null;
    },
    setIdentity(next: Identity | null): void {
      identity = next;
      if (stopKeyWatch) watchKey();
    },
  };
}
