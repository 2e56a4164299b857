// The popover window's page: the refresh cycle's store, goals and streaks,
// and the share card, bound to the popover view.

import { useEffect, useMemo, useState } from "preact/hooks";
import { appWindow, invoke } from "../bridge";
import type { Identity } from "../logic/apiKey";
import type { Backend } from "../logic/backend";
import { figuresHidden, readPanelFigure, watchFigureSettings } from "../logic/figureSettings";
import { createGoals } from "../logic/goals";
import { createCardHistory } from "../logic/history";
import { createPopoverLogic } from "../logic/popover";
import { saveShareCard } from "../logic/shareCard";
import { startPopoverUpdateStep } from "../logic/updateFlow";
import { createPanelFigureSender, panelText, SET_PANEL_FIGURE } from "./panelText";
import { PopoverView, type PopoverModel, type PopoverWindow } from "./PopoverView";
import { renderShareCardPng, shareCardFileName, type ShareCardInput } from "./ShareCard";
import { useStore } from "./useStore";

// Hides the popover unless it has been shown again since the numbered show.
const HIDE_AFTER_FOCUS_LOSS = "hide_popover_after_focus_loss";

const popoverWindow: PopoverWindow = {
  onFocusChanged: (handler) => appWindow.onFocusChanged(handler),
  // Window operations from event handlers are fire-and-forget.
  hide: (shown) =>
    void (shown === undefined ? appWindow.hide() : invoke(HIDE_AFTER_FOCUS_LOSS, { shown })).catch(() => {}),
};

export function PopoverPage({ identity, backend }: { identity: Identity | null; backend: Backend }) {
  const goalsLogic = useMemo(() => createGoals({ identity, backend }), []);
  const history = useMemo(() => createCardHistory({ backend }), []);
  const logic = useMemo(
    () =>
      createPopoverLogic({
        identity,
        // The history is read once this refresh's reports are in it.
        syncToBackend: async (results) => {
          await goalsLogic.syncToBackend(results);
          if (identity) await history.refresh(results);
        },
      }),
    [],
  );
  const sendPanelFigure = useMemo(() => createPanelFigureSender((args) => invoke(SET_PANEL_FIGURE, args)), []);
  const [hidden, setHidden] = useState(figuresHidden);
  const [panelFigure, setPanelFigure] = useState(readPanelFigure);
  useEffect(
    () =>
      watchFigureSettings(
        () => {
          setHidden(figuresHidden());
          setPanelFigure(readPanelFigure());
        },
        { keepTrayRequests: true },
      ),
    [],
  );
  useEffect(() => {
    goalsLogic.start();
    let stopUpdateStep = () => {};
    let unmounted = false;
    void logic.start().then((takenOver) => {
      // Reopens Preferences after an update and announces a new version once,
      // on the app's first popover page only.
      if (!takenOver && !unmounted) stopUpdateStep = startPopoverUpdateStep();
    });
    return () => {
      unmounted = true;
      stopUpdateStep();
      logic.stop();
      goalsLogic.stop();
    };
  }, []);
  const state = useStore(logic.store);
  const { goalsBySlug: goals, streaksBySlug: streaks } = useStore(goalsLogic.store);
  const { bySlug: cardHistory } = useStore(history.store);

  // The tray item follows each refresh and each change of the two settings.
  useEffect(() => {
    if (state.loading) return;
    sendPanelFigure(panelText(panelFigure, state.cardOrder, state.results, hidden), hidden);
  }, [state.results, state.cardOrder, state.loading, panelFigure, hidden]);

  const model: PopoverModel = {
    cardOrder: state.cardOrder,
    results: state.results,
    loading: state.loading,
    keyLoaded: state.keyLoaded,
    apiKey: state.apiKey,
    goals,
    streaks,
    figuresHidden: hidden,
    history: cardHistory,
    fetchAll: (force) => void logic.fetchAll(force),
    saveGoal: (slug, text) => goalsLogic.saveGoal(slug, text),
    removeGoal: (slug) => goalsLogic.cancelOrRemove(slug),
    share(slug, host) {
      const data = logic.store.get().results.get(slug)?.data;
      if (!data) return;
      const input: ShareCardInput = { data, goal: goals.get(slug), streak: streaks.get(slug), now: new Date() };
      void saveShareCard(
        { icon: data.icon, fileName: shareCardFileName(slug, input.now) },
        (iconAddress, iconFailed) => renderShareCardPng(input, iconAddress, iconFailed),
        host,
      );
    },
    openPreferences: () => void invoke("open_preferences").catch(() => {}),
    quit: () => void invoke("quit_app").catch(() => {}),
  };
  return <PopoverView model={model} window={popoverWindow} />;
}
