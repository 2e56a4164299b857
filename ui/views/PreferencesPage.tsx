// The Preferences window's page: its logic store, toasts, system facts and
// the update row, bound to the Preferences view.

import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { app, appWindow, dialog, fs, invoke, listen, opener } from "../bridge";
import { buildConfig } from "../config";
import { platformTexts } from "../platform";
import type { Identity } from "../logic/apiKey";
import type { Backend } from "../logic/backend";
import { createCloudSettings } from "../logic/cloudSettings";
import {
  figuresHidden,
  PANEL_ICON_ONLY,
  PANEL_TOTAL,
  panelFigureValue,
  readPanelFigure,
  setFiguresHidden,
  setPanelFigure,
  watchFigureSettings,
} from "../logic/figureSettings";
import { HISTORY_QUERY, type HistoryRange, type Snapshot } from "../logic/history";
import { exportHistory } from "../logic/historyCsv";
import { logError } from "../logic/log";
import { createPreferencesLogic } from "../logic/preferences";
import { showToast, toasts } from "../logic/toast";
import { CHECK_FOR_UPDATES_EVENT, createUpdateFlow } from "../logic/updateFlow";
import { PreferencesView, type PreferencesModel } from "./PreferencesView";
import { restoredViewState, saveViewState, type PreferencesViewState } from "./preferencesRestore";
import { followSelection } from "./startupSelection";
import { useStore } from "./useStore";

export const EMAIL_COPIED = "Email copied to clipboard";

function useSystemFacts() {
  const [systemVersion, setSystemVersion] = useState("");
  const [appVersion, setAppVersion] = useState(buildConfig.version);
  useEffect(() => {
    invoke<string>("get_macos_version").then(
      (text) => setSystemVersion(String(text ?? "") || platformTexts.systemName),
      () => setSystemVersion(platformTexts.systemName),
    );
    app.getVersion().then((version) => setAppVersion(version), () => {});
  }, []);
  return { systemVersion, appVersion };
}

/** The two figure settings, followed across windows and the tray. */
function useFigureSettings() {
  const [hidden, setHidden] = useState(figuresHidden);
  const [panel, setPanel] = useState(() => panelFigureValue(readPanelFigure()));
  useEffect(
    () =>
      watchFigureSettings(() => {
        setHidden(figuresHidden());
        setPanel(panelFigureValue(readPanelFigure()));
      }),
    [],
  );
  return { hidden, panel };
}

/** Every report of the selected startup, followed live; null until read. */
function useHistory(backend: Backend, identity: Identity | null, slug: string | null) {
  const [history, setHistory] = useState<{ slug: string; snapshots: Snapshot[] } | null>(null);
  useEffect(() => {
    if (!slug || !identity) return;
    return backend.watch<Snapshot[]>(HISTORY_QUERY, (snapshots) => setHistory({ slug, snapshots }), { startupSlug: slug, since: 0 });
  }, [slug]);
  return history && history.slug === slug ? history.snapshots : null;
}

function createPreferencesPage(identity: Identity | null, backend: Backend, restored: PreferencesViewState | null) {
  // The backup reads the window's state and the window saves through the backup.
  const cloud = createCloudSettings({ identity, backend, preferences: () => logic });
  const logic = createPreferencesLogic({ identity, saveCloudSettings: (change) => cloud.saveCloudSettings(change) });
  // A startup that has left the list since is not restored: the selection rule below picks one.
  if (restored?.slug && logic.store.get().startups.includes(restored.slug)) logic.selectStartup(restored.slug);
  return { logic, cloud, updates: createUpdateFlow() };
}

export function PreferencesPage({ identity, backend }: { identity: Identity | null; backend: Backend }) {
  const restored = useMemo(() => restoredViewState(location.hash), []);
  const { logic, cloud, updates } = useMemo(() => createPreferencesPage(identity, backend, restored), []);
  useEffect(() => {
    logic.start();
    cloud.start();
    void updates.checkForUpdates(false);
    const stopListening = listen(CHECK_FOR_UPDATES_EVENT, () => updates.checkNow());
    return () => {
      stopListening();
      cloud.stop();
      logic.stop();
    };
  }, []);
  const state = useStore(logic.store);
  const update = useStore(updates.store);
  const { toast } = useStore(toasts.store);
  const facts = useSystemFacts();
  const figures = useFigureSettings();
  const snapshots = useHistory(backend, identity, state.selectedSlug);
  const [range, setRange] = useState<HistoryRange>("30D");

  // The Startups section always shows a listed startup when there is one.
  useEffect(() => {
    const next = followSelection(state.startups, state.selectedSlug);
    if (next !== state.selectedSlug) logic.selectStartup(next);
  }, [state.startups, state.selectedSlug]);

  // Kept as it changes, for the page that may replace this one (see preferencesRestore).
  const section = useRef(restored?.section ?? "general");
  useEffect(() => saveViewState({ section: section.current, slug: state.selectedSlug }), [state.selectedSlug]);

  const model: PreferencesModel = {
    initialSection: restored?.section,
    sectionChanged(id) {
      section.current = id;
      saveViewState({ section: id, slug: logic.store.get().selectedSlug });
    },
    apiKey: state.keyText,
    keyLoaded: state.keyLoaded,
    savingKey: state.saving,
    startups: state.startups,
    results: state.results,
    selected: state.selectedSlug,
    addText: state.addText,
    launchAtLogin: state.autostart,
    notifications: state.notifications,
    verboseLogs: state.devLogs,
    systemVersion: facts.systemVersion,
    appVersion: facts.appVersion,
    toast: toast ? { message: toast.message, type: toast.type, id: toast.id } : null,
    update: update.update,
    updateBusy: update.busy,
    updateStatus: update.updateStatus,
    supportEmail: buildConfig.supportEmail,
    revlystSiteUrl: buildConfig.revlyst.siteUrl,
    apiKeyPrefix: buildConfig.revlyst.apiKeyPrefix,
    figuresHidden: figures.hidden,
    panelFigure: figures.panel,
    panelChoices: [
      { value: PANEL_ICON_ONLY, label: "Icon only" },
      { value: PANEL_TOTAL, label: "Total MRR" },
      ...state.startups.map((slug) => ({
        value: panelFigureValue({ kind: "startup", slug }),
        label: state.results.get(slug)?.data?.name || slug,
      })),
    ],
    history: state.selectedSlug
      ? {
          snapshots: identity ? snapshots : [],
          range,
          now: Date.now(),
          onRange: setRange,
          onExport() {
            const slug = state.selectedSlug;
            if (!slug) return;
            void exportHistory(slug, snapshots ?? [], {
              saveDialog: (options) => dialog.save(options),
              writeFile: (path, text) => fs.writeFile(path, text),
              showToast,
              logError,
            });
          },
        }
      : undefined,

    setApiKey: (text) => logic.setKeyText(text),
    saveKey: () => void logic.saveKey(),
    setAddText: (text) => logic.setAddText(text),
    addStartup: () => void logic.addStartup(),
    removeStartup: (slug) => logic.removeStartup(slug),
    refreshStartup: (slug) => void logic.refreshStartup(slug),
    select: (slug) => logic.selectStartup(slug),
    toggleLaunchAtLogin: () => void logic.toggleAutostart(),
    updateAction: () => updates.updateAction(),
    toggleNotifications: () => void logic.toggleNotifications(),
    toggleDevLogs: () => logic.toggleDevLogs(),
    exportLogs: () => void logic.exportLogs(),
    copySupportEmail() {
      // Neither is waited for; the toast confirms at once.
      navigator.clipboard?.writeText(buildConfig.supportEmail).catch(() => {});
      invoke("play_system_sound").catch(() => {});
      showToast(EMAIL_COPIED);
    },
    openUrl: (url) => void opener.open(url).catch(() => {}),
    hideWindow: () => void appWindow.hide().catch(() => {}),
    startDragging: () => void appWindow.startDragging().catch(() => {}),
    toggleFiguresHidden: () => setFiguresHidden(!figures.hidden),
    choosePanelFigure: (value) => setPanelFigure(value),
  };
  return <PreferencesView model={model} />;
}
