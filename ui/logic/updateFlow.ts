// The update flow: the Preferences window's "App updates" row (check,
// download with progress toasts, install, restart) and the popover page's
// start-up step (reopen Preferences after an update, announce a new version).
import { appWindow, invoke, process, updater, type DownloadEvent, type Update } from "../bridge";
import { failureText, logInfo } from "./log";
import { notificationFacility, type NotificationFacility } from "./notifications";
import { notificationsEnabled, readSetting, removeSetting, SettingKey, writeSetting } from "./settings";
import { createStore, type Store } from "./store";
import { showToast } from "./toast";

/** The event the tray menu's "Check for Updates…" sends the Preferences page. */
export const CHECK_FOR_UPDATES_EVENT = "check-for-updates";

export type UpdateStatus = "idle" | "checking" | "available" | "downloading" | "installing" | "restarting";

export const UpdateText = {
  calling: "[UPDATE-DEBUG] calling check()...",
  returned: (found: boolean) => `[UPDATE-DEBUG] check() returned: ${found ? "update found" : "null/falsy"}, type: object`,
  availableLine: (version: string) => `checkForUpdates: update available v${version}`,
  noneLine: "checkForUpdates: no update available",
  checkErrorLine: (message: string) => `checkForUpdates error: ${message}`,
  newVersion: (version: string) => `New version available: v${version}`,
  latest: "You're on the latest version",
  checkFailed: (message: string) => `Update check failed: ${message}`,
  startingDownload: (version: string) => `Update available: v${version}. Starting download...`,
  progressLine: (event: string) => `Update progress: ${event}`,
  downloading: (version: string) => `Downloading v${version}...`,
  downloadingPercent: (version: string, percent: number) => `Downloading v${version}... ${percent}%`,
  installing: (version: string) => `Installing v${version}...`,
  restarting: "Restarting Vantly to finish the update...",
  installErrorLine: (message: string) => `handleUpdate error: ${message}`,
  installFailed: (message: string) => `Update install failed: ${message}`,
  updatedTitle: "Vantly Updated! 🎉",
  updatedBody: (version: string) => `Version ${version} installed. Restarting...`,
  availableTitle: "Vantly update available",
  availableBody: (version: string) => `Version ${version} is ready to install.`,
} as const;

export const UpdateTiming = {
  newVersionToast: 5200,
  latestToast: 4200,
  checkFailedToast: 5200,
  startingToast: 5200,
  downloadingToast: 7000,
  percentToast: 2400,
  installingToast: 5200,
  restartingToast: 5200,
  installFailedToast: 6000,
  /** At most one progress toast per this many milliseconds. */
  progressThrottle: 1500,
  /** The pause before restarting, and before reopening Preferences after it. */
  settle: 900,
} as const;

const UNKNOWN_ERROR = "unknown error";

/** What the update row shows: the offered version and its notes, as plain text. */
export interface UpdateInfo {
  version: string;
  notes: string;
}

export interface UpdateState {
  updateStatus: UpdateStatus;
  update: UpdateInfo | null;
  busy: boolean;
}

export interface UpdateServices {
  check(): Promise<Update | null>;
  hideWindow(): Promise<void>;
  restart(): Promise<void>;
  notices(): NotificationFacility | null;
  wait(ms: number): Promise<void>;
}

const defaultServices: UpdateServices = {
  check: () => updater.check(),
  hideWindow: () => appWindow.hide(),
  restart: () => process.relaunch(),
  notices: notificationFacility,
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

export type UpdateFlow = ReturnType<typeof createUpdateFlow>;

/** The Preferences window's update row. */
export function createUpdateFlow(services: UpdateServices = defaultServices) {
  const store: Store<UpdateState> = createStore<UpdateState>({ updateStatus: "idle", update: null, busy: false });
  let offered: Update | null = null;

  function hold(update: Update | null): void {
    offered = update;
    store.set({ update: update ? { version: update.version, notes: update.body ?? "" } : null });
  }

  async function checkForUpdates(manual: boolean): Promise<Update | null> {
    store.set({ updateStatus: "checking" });
    logInfo(UpdateText.calling);
    try {
      const update = await services.check();
      logInfo(UpdateText.returned(Boolean(update)));
      if (update) {
        logInfo(UpdateText.availableLine(update.version));
        hold(update);
        store.set({ updateStatus: "available" });
        if (manual) showToast(UpdateText.newVersion(update.version), "success", UpdateTiming.newVersionToast);
        return update;
      }
      logInfo(UpdateText.noneLine);
      hold(null);
      store.set({ updateStatus: "idle" });
      if (manual) showToast(UpdateText.latest, "success", UpdateTiming.latestToast);
      return null;
    } catch (error) {
      const message = failureText(error, "");
      logInfo(UpdateText.checkErrorLine(message));
      hold(null);
      store.set({ updateStatus: "idle" });
      if (manual) showToast(UpdateText.checkFailed(message || UNKNOWN_ERROR), "error", UpdateTiming.checkFailedToast);
      return null;
    }
  }

  async function handleUpdate(): Promise<void> {
    store.set({ busy: true });
    try {
      const update = await checkForUpdates(false);
      if (!update) {
        store.set({ updateStatus: "idle" });
        showToast(UpdateText.latest, "success", UpdateTiming.latestToast);
        return;
      }
      const version = update.version;
      store.set({ updateStatus: "downloading" });
      showToast(UpdateText.startingDownload(version), "success", UpdateTiming.startingToast);

      let total: number | null = null;
      let received = 0;
      let lastProgressToast: number | null = null;
      await update.download((event: DownloadEvent) => {
        logInfo(UpdateText.progressLine(event.event));
        switch (event.event) {
          case "Started":
            total = event.data?.contentLength ?? null;
            store.set({ updateStatus: "downloading" });
            showToast(UpdateText.downloading(version), "success", UpdateTiming.downloadingToast);
            break;
          case "Progress": {
            received += event.data?.chunkLength ?? 0;
            if (!total) break;
            // 100 % would promise more than a finished download: installing follows.
            const percent = Math.min(99, Math.round((received / total) * 100));
            const now = Date.now();
            if (lastProgressToast === null || now - lastProgressToast >= UpdateTiming.progressThrottle) {
              lastProgressToast = now;
              showToast(UpdateText.downloadingPercent(version, percent), "success", UpdateTiming.percentToast);
            }
            break;
          }
          case "Finished":
            store.set({ updateStatus: "installing" });
            showToast(UpdateText.installing(version), "success", UpdateTiming.installingToast);
            break;
        }
      });
      store.set({ updateStatus: "installing" });
      showToast(UpdateText.installing(version), "success", UpdateTiming.installingToast);
      await update.install();

      store.set({ updateStatus: "restarting" });
      writeSetting(SettingKey.reopenPreferencesAfterUpdate, "true");
      showToast(UpdateText.restarting, "success", UpdateTiming.restartingToast);
      await services.wait(UpdateTiming.settle);
      await services.hideWindow().catch(() => {});
      const facility = services.notices();
      if (facility && facility.permission() === "granted") {
        facility.show(UpdateText.updatedTitle, UpdateText.updatedBody(version));
      }
      await services.restart();
    } catch (error) {
      const message = failureText(error, "");
      logInfo(UpdateText.installErrorLine(message));
      store.set({ updateStatus: "available" });
      showToast(UpdateText.installFailed(message || UNKNOWN_ERROR), "error", UpdateTiming.installFailedToast);
    } finally {
      store.set({ busy: false });
    }
  }

  /** A check the user asked for elsewhere (the tray menu): skipped while one runs or an install is under way. */
  function checkNow(): void {
    const { busy, updateStatus } = store.get();
    if (busy || updateStatus === "checking") return;
    void checkForUpdates(true);
  }

  /** The button: install what is offered, or look for an update. */
  function updateAction(): void {
    const { busy, updateStatus } = store.get();
    if (busy || updateStatus === "checking") return;
    if (offered) void handleUpdate();
    else void checkForUpdates(true);
  }

  return { store, checkForUpdates, checkNow, handleUpdate, updateAction };
}

export interface PopoverUpdateStepOptions {
  check?: () => Promise<Update | null>;
  notices?: () => NotificationFacility | null;
  openPreferences?: () => Promise<unknown>;
}

/**
 * The popover page's start-up step: reopens Preferences once after an
 * update's restart, then announces an available update once per version.
 * Returns the call that stops it (a pending reopen is cancelled).
 */
export function startPopoverUpdateStep(options: PopoverUpdateStepOptions = {}): () => void {
  const check = options.check ?? (() => updater.check());
  const notices = options.notices ?? notificationFacility;
  const openPreferences = options.openPreferences ?? (() => invoke("open_preferences"));
  let stopped = false;
  let reopen: ReturnType<typeof setTimeout> | undefined;

  if (readSetting(SettingKey.reopenPreferencesAfterUpdate) === "true") {
    removeSetting(SettingKey.reopenPreferencesAfterUpdate);
    reopen = setTimeout(() => void openPreferences().catch(() => {}), UpdateTiming.settle);
  }

  check().then(
    (update) => {
      if (!update || stopped || !notificationsEnabled()) return;
      const facility = notices();
      if (!facility || facility.permission() !== "granted") return;
      if (readSetting(SettingKey.lastUpdateNotifiedVersion) === update.version) return;
      facility.show(UpdateText.availableTitle, UpdateText.availableBody(update.version));
      writeSetting(SettingKey.lastUpdateNotifiedVersion, update.version);
    },
    () => {},
  );

  return () => {
    stopped = true;
    clearTimeout(reopen);
  };
}
