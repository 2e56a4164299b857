import { listen } from "../bridge";
import { createAlerts, type Alerts } from "./alerts";
import { watchApiKey, type Identity } from "./apiKey";
import { logInfo } from "./log";
import { fetchStartups, type StartupResults } from "./revlystClient";
import { createStore, type Store } from "./store";
import { readRefreshInterval, readStartupSlugs, WindowEvent } from "./settings";

export const DEBOUNCE_MS = 30_000;
// Timers fire at once past this delay, so a huge interval is capped to it.
const MAX_TIMER_MS = 2_147_483_647;

export interface PopoverState {
  /** The last completed fetch's results, replaced whole. */
  results: StartupResults;
  /** True while a fetch is in flight (the view shows a spinner). */
  loading: boolean;
  apiKey: string;
  /** False until the first key load has finished. */
  keyLoaded: boolean;
  /** The slugs in the order the cards are shown. */
  cardOrder: string[];
}

export interface PopoverOptions {
  identity?: Identity | null;
  /** Reports a fetch's results to the backend; started, not waited for. */
  syncToBackend?: (results: StartupResults) => unknown;
  alerts?: Alerts;
}

export interface PopoverLogic {
  store: Store<PopoverState>;
  /** Refreshes every listed startup; unforced calls run at most once per 30 s. */
  fetchAll(force?: boolean): Promise<void>;
  /** Starts the key load, the event listeners, the timer and a first fetch. */
  start(): void;
  stop(): void;
  /** Reloads the key for another identity. */
  setIdentity(identity: Identity | null): void;
}

/**
 * The card order: the listed slugs that have a result (all of them while
 * there is none), by 30-day growth, highest first; ties keep list order.
 */
export function cardOrder(results: StartupResults, slugs: string[] = readStartupSlugs()): string[] {
  const shown = results.size === 0 ? slugs : slugs.filter((slug) => results.has(slug));
  const growth = (slug: string) => results.get(slug)?.data?.growth30d ?? 0;
  return [...shown].sort((a, b) => growth(b) - growth(a));
}

export function createPopoverLogic(options: PopoverOptions = {}): PopoverLogic {
  const alerts = options.alerts ?? createAlerts();
  let identity = options.identity ?? null;
  const store = createStore<PopoverState>({
    results: new Map(),
    loading: false,
    apiKey: "",
    keyLoaded: false,
    cardOrder: cardOrder(new Map()),
  });
  // Page time, which never runs backwards as the wall clock may; null
  // until the first fetch, which therefore always runs.
  let lastFetchStart: number | null = null;
  let stopKeyWatch: (() => void) | null = null;
  let stopListening: (() => void) | null = null;
  let timer: ReturnType<typeof setInterval> | undefined;

  const setResults = (results: StartupResults, loading: boolean) =>
    store.set({ results, loading, cardOrder: cardOrder(results) });

  function watchKey(): void {
    stopKeyWatch?.();
    stopKeyWatch = watchApiKey(identity, (apiKey) => store.set({ apiKey, keyLoaded: true }));
  }

  async function fetchAll(force = false): Promise<void> {
    const slugs = readStartupSlugs();
    const { apiKey, keyLoaded } = store.get();
    logInfo(`fetchAll: ${slugs.length} slugs, key=${apiKey ? "set" : "empty"}, force=${force}`);
    if (!keyLoaded) return;
    if (!apiKey || slugs.length === 0) {
      setResults(new Map(), false);
      return;
    }
    const now = performance.now();
    if (!force && lastFetchStart !== null && now - lastFetchStart < DEBOUNCE_MS) {
      logInfo("fetchAll: debounced (< 30s since last fetch)");
      return;
    }
    lastFetchStart = now;
    store.set({ loading: true });
    const results = await fetchStartups(slugs, apiKey, "popover");
    store.set({ results, cardOrder: cardOrder(results) });
    try {
      alerts.checkAlerts(results);
    } catch {
      // A notice that cannot be raised must not keep the refresh from ending.
    }
    if (options.syncToBackend) {
      Promise.resolve()
        .then(() => options.syncToBackend!(results))
        .catch(() => {});
    }
    store.set({ loading: false });
  }

  return {
    store,
    fetchAll,
    start() {
      if (stopKeyWatch) return;
      watchKey();
      const unlisten = listen(WindowEvent.startupsChanged, () => void fetchAll(true));
      stopListening = unlisten;
      void fetchAll();
      const intervalMs = readRefreshInterval() * 60_000;
      if (intervalMs > 0) timer = setInterval(() => void fetchAll(), Math.min(intervalMs, MAX_TIMER_MS));
    },
    stop() {
      stopKeyWatch?.();
      stopListening?.();
      clearInterval(timer);
      stopKeyWatch = stopListening = null;
      timer = undefined;
    },
    setIdentity(next) {
      identity = next;
      if (stopKeyWatch) watchKey();
    },
  };
}
