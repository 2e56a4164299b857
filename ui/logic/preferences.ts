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
  /** The API-key field's text; trimmed, it is the key the window's fetches use. */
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
/** How long typing in the key field must pause before the startups are fetched with it. */
export const KEY_TYPING_PAUSE_MS = 600;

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
  let typingTimer: ReturnType<typeof setTimeout> | undefined;
  // The key the shown results were fetched with.
  let fetchedWith = "";

  const activeKey = () => store.get().keyText.trim();

  const saveCloud = (change: CloudSettingsChange) => {
    try {
      options.saveCloudSettings?.(change);
    } catch {
      // The backup reports its own failures; a change here stands regardless.
    }
  };

  /** Fetches every listed startup with the current key, or clears the results without one. */
  function refetchAll(): void {
    if (activeKey() && store.get().startups.length > 0) void fetchAllStartups();
    else store.set({ results: new Map() });
  }

  /**
   * Applies a change. Once the key has loaded, a loaded or replaced key
   * fetches every listed startup again; a list or a selection fetches only
   * the startups that have no result yet.
   */
  function update(change: Partial<PreferencesState>, keyReplaced = false): void {
    const before = store.get();
    store.set(change);
    const after = store.get();
    if (!after.keyLoaded) return;
    if (!before.keyLoaded || (keyReplaced && before.keyText !== after.keyText)) {
      refetchAll();
      return;
    }
    if (before.startups === after.startups && before.selectedSlug === after.selectedSlug) return;
    if (!activeKey()) return;
    for (const slug of after.startups) {
      if (!after.results.has(slug) && (before.startups !== after.startups || slug === after.selectedSlug)) void refreshStartup(slug);
    }
  }

  /** Every edit of the key field: the startups are fetched once typing pauses. */
  function setKeyText(keyText: string): void {
    store.set({ keyText });
    clearTimeout(typingTimer);
    typingTimer = setTimeout(() => {
      typingTimer = undefined;
      if (!store.get().keyLoaded) return;
      const key = activeKey();
      if (!key) store.set({ results: new Map() });
      else if (key !== fetchedWith || store.get().results.size === 0) refetchAll();
    }, KEY_TYPING_PAUSE_MS);
  }

  function stopTyping(): void {
    clearTimeout(typingTimer);
    typingTimer = undefined;
  }

  function setResult(result: StartupResult): void {
    const results = new Map(store.get().results);
    results.set(result.slug, result);
    store.set({ results });
  }

  async function fetchAllStartups(): Promise<void> {
    const key = activeKey();
    const { startups } = store.get();
    if (!key || startups.length === 0) return;
    logInfo(`Fetching all startups: ${startups.join(", ")}`);
    fetchedWith = key;
    store.set({ results: new Map(startups.map((slug) => [slug, { slug, status: "loading", data: null }])) });
    const results = await fetchStartups(startups, key, "preferences");
    // A later fetch with another key has replaced these results.
    if (fetchedWith !== key) return;
    store.set({ results });
    if (store.get().selectedSlug === null && startups.length > 0) update({ selectedSlug: startups[0] });
  }

  async function refreshStartup(slug: string): Promise<void> {
    const key = activeKey();
    if (!key) return;
    const previous = store.get().results.get(slug);
    setResult({ ...(previous ?? { slug, data: null }), slug, status: "loading" });
    const result = await fetchStartup(slug, key, "preferences");
    // A removed startup stays removed.
    if (store.get().startups.includes(slug)) setResult(result);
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
    const key = activeKey();
    const results = new Map(store.get().results);
    if (key) results.set(slug, { slug, status: "loading", data: null });
    update({ startups, addText: "", results });
    if (!key) return;
    const result = await fetchStartup(slug, key, "preferences");
    if (store.get().startups.includes(slug)) setResult(result);
    if (result.status === "connected" && result.data) showToast(PreferencesText.connected(result.data.name || slug));
    else showToast(PreferencesText.connectFailed(slug), "error");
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
    const text = activeKey();
    stopTyping();
    store.set({ saving: true });
    try {
      const key = await saveApiKey(text, identity);
      // The save fetches below, once.
      store.set({ keyText: key, keyLoaded: true });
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
      showToast(message || PreferencesText.exportFailed, "error");
    }
  }

  function watchKey(): void {
    stopKeyWatch?.();
    stopKeyWatch = watchApiKey(identity, (keyText) => {
      stopTyping();
      update({ keyText, keyLoaded: true }, true);
    });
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
    setKeyText,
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
      stopTyping();
    },
    setIdentity(next: Identity | null): void {
      identity = next;
      if (stopKeyWatch) watchKey();
    },
  };
}
