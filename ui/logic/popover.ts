import { invoke, listen, redeliver } from "../bridge";
import { createAlerts, type Alerts } from "./alerts";
import { watchApiKey, type Identity } from "./apiKey";
import { logInfo } from "./log";
import { fetchStartups, type StartupResult, type StartupResults } from "./revlystClient";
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

/**
 * What the page hands over before the app may let it go while hidden, and
 * what the next page starts from: the cards, the results the alerts compare
 * with, and the refresh timer's phase.
 */
export interface KeptPopoverState {
  results: [string, StartupResult][];
  /** Null when they are the results themselves, as after every fetch that reached the alerts. */
  previous: [string, StartupResult][] | null;
  /** Wall-clock ms the refresh timer counts its intervals from. */
  timerOrigin: number;
}

export interface HeldEvent {
  event: string;
  payload: unknown;
  source: string;
}

export interface PopoverHandover {
  /** The last page's state (null on the app's first page) and the events sent while there was no page. */
  take(): Promise<{ state: KeptPopoverState | null; events: HeldEvent[] }>;
  /** `wakeAt`: when the refresh timer next fires (wall-clock ms), so a let-go page is made again then. */
  keep(state: KeptPopoverState, wakeAt: number | null): void;
}

export const nativeHandover: PopoverHandover = {
  take: () => invoke("take_popover_state"),
  keep: (state, wakeAt) => void invoke("keep_popover_state", { state, wakeAt }).catch(() => {}),
};

export interface PopoverOptions {
  identity?: Identity | null;
  /** Reports a fetch's results to the backend; started, not waited for. */
  syncToBackend?: (results: StartupResults) => unknown;
  alerts?: Alerts;
  handover?: PopoverHandover;
}

export interface PopoverLogic {
  store: Store<PopoverState>;
  /** Refreshes every listed startup; unforced calls run at most once per 30 s. */
  fetchAll(force?: boolean): Promise<void>;
  /**
   * Starts the key load and the event listeners, takes over what a page let
   * go left, then starts the timer and a first fetch. Resolves to whether
   * there was such a page.
   */
  start(): Promise<boolean>;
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
  const handover = options.handover ?? nativeHandover;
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
  let timerOrigin = Date.now();
  let timerEvery = 0;
  let stopped = false;
  // Nothing is handed over before the last page's state was taken, and that
  // state is taken over only while this page has no results of its own.
  let taken = false;
  let fetched = false;
  // A page made again is made for a click, a due tick or an event, before its
  // key is in: the fetch asked for meanwhile runs once it is.
  let takenOver = false;
  let fetchWhenKeyIn = false;

  // The next tick after now, counted in whole intervals from the origin.
  function nextTick(): number | null {
    if (timerEvery <= 0) return null;
    const since = Math.max(0, Date.now() - timerOrigin);
    return Date.now() + (timerEvery - (since % timerEvery));
  }

  function keepState(): void {
    if (!taken || stopped) return;
    const { results } = store.get();
    const previous = alerts.previous?.() ?? new Map();
    const state: KeptPopoverState = {
      results: [...results],
      previous: previous === results ? null : [...previous],
      timerOrigin,
    };
    handover.keep(state, nextTick());
  }

  function tick(): void {
    void fetchAll();
    keepState();
  }

  function startTimer(): void {
    const intervalMs = readRefreshInterval() * 60_000;
    if (!(intervalMs > 0)) return;
    timerEvery = Math.min(intervalMs, MAX_TIMER_MS);
    const first = nextTick()! - Date.now();
    timer = setTimeout(() => {
      tick();
      timer = setInterval(tick, timerEvery);
    }, first);
  }

  const setResults = (results: StartupResults, loading: boolean) =>
    store.set({ results, loading, cardOrder: cardOrder(results) });

  function watchKey(): void {
    stopKeyWatch?.();
    stopKeyWatch = watchApiKey(identity, (apiKey) => {
      store.set({ apiKey, keyLoaded: true });
      if (!fetchWhenKeyIn) return;
      fetchWhenKeyIn = false;
      void fetchAll();
    });
  }

  async function fetchAll(force = false): Promise<void> {
    const slugs = readStartupSlugs();
    const { apiKey, keyLoaded } = store.get();
    logInfo(`fetchAll: ${slugs.length} slugs, key=${apiKey ? "set" : "empty"}, force=${force}`);
    if (!keyLoaded) {
      fetchWhenKeyIn = takenOver;
      return;
    }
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
    fetched = true;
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
    keepState();
  }

  return {
    store,
    fetchAll,
    async start() {
      if (stopKeyWatch) return false;
      stopped = false;
      watchKey();
      const unlisten = listen(WindowEvent.startupsChanged, () => void fetchAll(true));
      stopListening = unlisten;
      let handed: Awaited<ReturnType<PopoverHandover["take"]>> | null = null;
      try {
        handed = await handover.take();
      } catch {
        // Nothing to take over: this page starts as the first one does.
      }
      if (stopped) return false;
      taken = true;
      const kept = handed?.state ?? null;
      takenOver = kept !== null;
      if (kept) {
        timerOrigin = kept.timerOrigin;
        if (!fetched) {
          // The figures the user saw last, until this page's first fetch replaces them.
          setResults(new Map(kept.results), store.get().loading);
          alerts.restore?.(new Map(kept.previous ?? kept.results));
        }
      }
      void fetchAll();
      startTimer();
      for (const held of handed?.events ?? []) redeliver(held.event, held.payload, held.source);
      keepState();
      return takenOver;
    },
    stop() {
      stopped = true;
      stopKeyWatch?.();
      stopListening?.();
      clearTimeout(timer);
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
