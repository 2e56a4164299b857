// The popover window's page: the refresh cycle's store, goals and streaks,
// and the share card, bound to the popover view.

import { useEffect, useMemo } from "preact/hooks";
import { appWindow, invoke } from "../bridge";
import type { Identity } from "../logic/apiKey";
import type { Backend } from "../logic/backend";
import { createGoals } from "../logic/goals";
import { createPopoverLogic } from "../logic/popover";
import { saveShareCard } from "../logic/shareCard";
import { startPopoverUpdateStep } from "../logic/updateFlow";
import { PopoverView, type PopoverModel, type PopoverWindow } from "./PopoverView";
import { renderShareCardPng, shareCardFileName, type ShareCardInput } from "./ShareCard";
import { useStore } from "./useStore";

const popoverWindow: PopoverWindow = {
  onFocusChanged: (handler) => appWindow.onFocusChanged(handler),
  // Window operations from event handlers are fire-and-forget.
  hide: () => void appWindow.hide().catch(() => {}),
};

export function PopoverPage({ identity, backend }: { identity: Identity | null; backend: Backend }) {
  const goalsLogic = useMemo(() => createGoals({ identity, backend }), []);
  const logic = useMemo(() => createPopoverLogic({ identity, syncToBackend: (results) => goalsLogic.syncToBackend(results) }), []);
  useEffect(() => {
    goalsLogic.start();
    logic.start();
    // Reopens Preferences after an update and announces a new version once.
    const stopUpdateStep = startPopoverUpdateStep();
    return () => {
      stopUpdateStep();
      logic.stop();
      goalsLogic.stop();
    };
  }, []);
  const state = useStore(logic.store);
  const { goalsBySlug: goals, streaksBySlug: streaks } = useStore(goalsLogic.store);

  const model: PopoverModel = {
    cardOrder: state.cardOrder,
    results: state.results,
    loading: state.loading,
    keyLoaded: state.keyLoaded,
    apiKey: state.apiKey,
    goals,
    streaks,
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
