// The popover: header, the startup list in one of its four states, the toast
// strip and the footer. It also plays the open animation and hides its own
// window when focus leaves, unless a share card's save dialog has the focus.

import { useEffect, useRef, useState } from "preact/hooks";
import { StartupCard } from "./StartupCard";
import { ExitIcon, GearIcon, RefreshIcon } from "./icons";
import type { CardHistory } from "../logic/history";
import { parseGoalText, type GoalsBySlug, type StartupResults, type StreaksBySlug } from "./logic";

/** What the list shows, tested in this order. */
export type PopoverListState = "no-startups" | "key-required" | "loading" | "cards";

/**
 * A refresh keeps the cards it has (the refresh icon turns meanwhile); the
 * spinner stands in only while there are no results to show yet.
 */
export function popoverListState(
  cardOrder: string[],
  keyLoaded: boolean,
  apiKey: string,
  loading: boolean,
  hasResults = false,
): PopoverListState {
  if (cardOrder.length === 0) return "no-startups";
  if (keyLoaded && apiKey === "") return "key-required";
  if (loading && !hasResults) return "loading";
  return "cards";
}

/** Everything the popover shows and does, as the logic layer provides it. */
export interface PopoverModel {
  cardOrder: string[];
  results: StartupResults;
  loading: boolean;
  keyLoaded: boolean;
  apiKey: string;
  goals: GoalsBySlug;
  streaks: StreaksBySlug;
  /** "Hide Figures": every amount and growth masked. */
  figuresHidden?: boolean;
  /** Each card's drawn trend and last known figure, once read. */
  history?: ReadonlyMap<string, CardHistory>;
  /** The refresh cycle's fetch; forced ones skip the 30-second limit. */
  fetchAll(force: boolean): void;
  /** Saves the goal; true when saved, so the editor may close. */
  saveGoal(slug: string, text: string): Promise<boolean>;
  removeGoal(slug: string): void;
  /** Renders and saves the share card, using the popover's flag and toast. */
  share(slug: string, host: { setInProgress(inProgress: boolean): void; showToast(text: string, durationMs: number): void }): void;
  openPreferences(): void;
  quit(): void;
}

/** The popover's own window, as far as the view needs it. */
export interface PopoverWindow {
  /** `shown` numbers the show the focus changed in, where the host tells it. */
  onFocusChanged(handler: (focused: boolean, shown?: number) => void): () => void;
  /** Hides the window; with `shown`, only if it has not been shown again since. */
  hide(shown?: number): void;
}

const HIDE_DELAY_MS = 16;

declare global {
  interface Window {
    __vantlyPreparePopoverOpen?: () => void;
    __vantlyPlayPopoverOpen?: () => void;
  }
}

export function PopoverView({ model, window: popoverWindow }: { model: PopoverModel; window: PopoverWindow }) {
  const root = useRef<HTMLDivElement>(null);
  const [editor, setEditor] = useState<{ slug: string; text: string; error?: string } | null>(null);
  const [toast, setToast] = useState("");
  const toastTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const shareInProgress = useRef(false);
  const modelRef = useRef(model);
  modelRef.current = model;

  // The open animation's two hooks, called by the native side and by the page.
  useEffect(() => {
    const prepare = () => {
      const element = root.current;
      if (!element) return;
      element.classList.remove("popover-animate-in");
      element.classList.add("popover-pre-open");
    };
    const play = () => {
      requestAnimationFrame(() =>
        requestAnimationFrame(() => {
          const element = root.current;
          if (!element) return;
          element.classList.remove("popover-animate-in");
          // Reading the height makes the removal take effect, so re-adding restarts the animation.
          void element.offsetHeight;
          element.classList.remove("popover-pre-open");
          element.classList.add("popover-animate-in");
        }),
      );
    };
    window.__vantlyPreparePopoverOpen = prepare;
    window.__vantlyPlayPopoverOpen = play;
    let hideTimer: ReturnType<typeof setTimeout> | null = null;
    const unlisten = popoverWindow.onFocusChanged((focused, shown) => {
      if (focused) {
        if (hideTimer) clearTimeout(hideTimer);
        hideTimer = null;
        play();
        modelRef.current.fetchAll(false);
        return;
      }
      if (shareInProgress.current) return;
      prepare();
      // A page busy with a large answer hears of the lost focus late, maybe
      // after a click put the popover away and showed it again: the hide
      // names this show, and the host leaves a newer one alone.
      hideTimer = setTimeout(() => {
        hideTimer = null;
        popoverWindow.hide(shown);
      }, HIDE_DELAY_MS);
    });
    return () => {
      unlisten();
      if (hideTimer) clearTimeout(hideTimer);
      if (window.__vantlyPreparePopoverOpen === prepare) delete window.__vantlyPreparePopoverOpen;
      if (window.__vantlyPlayPopoverOpen === play) delete window.__vantlyPlayPopoverOpen;
    };
  }, [popoverWindow]);

  useEffect(() => () => {
    if (toastTimer.current) clearTimeout(toastTimer.current);
  }, []);

  const shareHost = {
    setInProgress(inProgress: boolean) {
      shareInProgress.current = inProgress;
    },
    showToast(text: string, durationMs: number) {
      if (toastTimer.current) clearTimeout(toastTimer.current);
      setToast(text);
      toastTimer.current = setTimeout(() => setToast(""), durationMs);
    },
  };

  const saveGoal = async (slug: string) => {
    if (!editor || editor.slug !== slug) return;
    const parsed = parseGoalText(editor.text);
    if ("error" in parsed) {
      setEditor({ ...editor, error: parsed.error });
      return;
    }
    const saved = await model.saveGoal(slug, editor.text);
    if (saved) setEditor((current) => (current?.slug === slug ? null : current));
  };

  const cancelGoal = (slug: string) => {
    setEditor(null);
    if (model.goals.get(slug)) model.removeGoal(slug);
  };

  const state = popoverListState(model.cardOrder, model.keyLoaded, model.apiKey, model.loading, model.results.size > 0);

  return (
    <div ref={root} class="popover-window popover-animate-in">
      <div class="popover-surface">
        <div class="popover-header">
          <span class="popover-title">Vantly</span>
          <button class="popover-refresh" title="Refresh all" aria-busy={model.loading} onClick={() => model.fetchAll(true)}>
            <RefreshIcon size={14} strokeWidth={2} class={model.loading ? "animate-spin" : undefined} />
          </button>
        </div>
        <div class="popover-list">
          {state === "no-startups" && (
            <div class="popover-empty">
              <p>No startups configured.</p>
              <p>Open Preferences to add your first startup.</p>
            </div>
          )}
          {state === "key-required" && (
            <div class="popover-empty">
              <p>Revlyst API key required.</p>
              <p>Open Preferences → API Settings and save your API key to load startup data.</p>
            </div>
          )}
          {state === "loading" && (
            <div class="popover-loading">
              <div class="spinner" />
            </div>
          )}
          {state === "cards" &&
            model.cardOrder.map((slug) => (
              <StartupCard
                key={slug}
                slug={slug}
                result={model.results.get(slug)}
                goal={model.goals.get(slug)}
                streak={model.streaks.get(slug)}
                hidden={model.figuresHidden}
                history={model.history?.get(slug)}
                editorText={editor?.slug === slug ? editor.text : null}
                editorError={editor?.slug === slug ? editor.error : null}
                onShare={(target) => model.share(target, shareHost)}
                onOpenEditor={(target, text) => setEditor({ slug: target, text })}
                onEditorInput={(text) => setEditor((current) => (current ? { slug: current.slug, text } : current))}
                onSaveGoal={saveGoal}
                onCancelGoal={cancelGoal}
              />
            ))}
        </div>
        {toast && <div class="popover-toast">{toast}</div>}
        <div class="popover-footer">
          <button class="popover-footer-btn" title="Preferences" onClick={() => model.openPreferences()}>
            <GearIcon size={15} />
          </button>
          <button class="popover-footer-btn popover-quit-btn" title="Quit Vantly" onClick={() => model.quit()}>
            <ExitIcon size={15} />
          </button>
        </div>
      </div>
    </div>
  );
}
