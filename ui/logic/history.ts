// A startup's history as the store keeps it: the latest report of each clock hour.
// The popover draws its trend glyph and the last known figure from it; the
// Preferences window charts and exports it.

import type { Backend, BackendSnapshot } from "./backend";
import type { StartupResults } from "./revlystClient";
import { createStore, type Store } from "./store";

export type Snapshot = BackendSnapshot;

export const HISTORY_QUERY = "history.getSnapshots";

export const DAY_MS = 86_400_000;
/** The window the card's trend glyph is drawn from. */
export const TREND_WINDOW_MS = 30 * DAY_MS;

export const HISTORY_RANGES = ["7D", "30D", "90D", "1Y", "All"] as const;
export type HistoryRange = (typeof HISTORY_RANGES)[number];

const RANGE_DAYS: Record<HistoryRange, number | null> = { "7D": 7, "30D": 30, "90D": 90, "1Y": 365, All: null };

/** The first moment a range shows (ms since the epoch); 0 for All. */
export function rangeStart(range: HistoryRange, now: number): number {
  const days = RANGE_DAYS[range];
  return days === null ? 0 : now - days * DAY_MS;
}

/** The snapshots a range shows, oldest first. */
export function snapshotsInRange(snapshots: readonly Snapshot[], range: HistoryRange, now: number): Snapshot[] {
  const start = rangeStart(range, now);
  return snapshots.filter((snapshot) => snapshot.recordedAt >= start);
}

const utcDay = (ms: number) => Math.floor(ms / DAY_MS);

/** The last report of each UTC day, oldest first. */
export function lastOfEachDay(snapshots: readonly Snapshot[]): Snapshot[] {
  const days = new Map<number, Snapshot>();
  for (const snapshot of [...snapshots].sort((a, b) => a.recordedAt - b.recordedAt)) days.set(utcDay(snapshot.recordedAt), snapshot);
  return [...days.values()];
}

// The glyph's drawing area inside its 28 x 14 view box, as the fixed shapes use it.
const GLYPH = { left: 2, right: 26, top: 3, bottom: 11 };

const round = (value: number) => Math.round(value * 100) / 100;

/**
 * The card's trend polyline from the last 30 days of snapshots, one point
 * per UTC day, time across and MRR up; null (the fixed drawing stays) unless
 * there are reports on at least two different days.
 */
export function trendPoints(snapshots: readonly Snapshot[], now: number): string | null {
  const days = lastOfEachDay(snapshots.filter((snapshot) => snapshot.recordedAt >= now - TREND_WINDOW_MS));
  if (days.length < 2) return null;
  const first = days[0].recordedAt;
  const span = days[days.length - 1].recordedAt - first;
  const mrrs = days.map((day) => day.mrr);
  const low = Math.min(...mrrs);
  const high = Math.max(...mrrs);
  return days
    .map((day) => {
      const x = GLYPH.left + ((day.recordedAt - first) / span) * (GLYPH.right - GLYPH.left);
      const middle = (GLYPH.top + GLYPH.bottom) / 2;
      const y = high === low ? middle : GLYPH.bottom - ((day.mrr - low) / (high - low)) * (GLYPH.bottom - GLYPH.top);
      return `${round(x)},${round(y)}`;
    })
    .join(" ");
}

/** "just now", "5 min ago", "2 h ago", "3 d ago". */
export function ageText(ms: number): string {
  const minutes = Math.floor(Math.max(0, ms) / 60_000);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes} min ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} h ago`;
  return `${Math.floor(hours / 24)} d ago`;
}

/** What a popover card shows from its history. */
export interface CardHistory {
  /** The glyph's points, or null for the fixed drawing. */
  trend: string | null;
  /** The newest report, shown on a card whose fetch failed. */
  lastKnown: Snapshot | null;
}

export interface CardHistoryOptions {
  backend: Backend;
  now?: () => number;
}

/**
 * The popover's per-card history, read again after each refresh has been
 * reported. Asked once per refresh, not followed live: a refresh reports
 * every startup in turn, and each report would otherwise re-read them all.
 */
export function createCardHistory({ backend, now = Date.now }: CardHistoryOptions) {
  const store: Store<{ bySlug: ReadonlyMap<string, CardHistory> }> = createStore<{ bySlug: ReadonlyMap<string, CardHistory> }>({
    bySlug: new Map(),
  });
  let generation = 0;

  async function historyOf(slug: string, failed: boolean, at: number): Promise<CardHistory> {
    const recent = await backend.query<Snapshot[]>(HISTORY_QUERY, { startupSlug: slug, since: at - TREND_WINDOW_MS });
    let lastKnown = recent.length > 0 ? recent[recent.length - 1] : null;
    // A startup that has failed for longer than the glyph's window may still
    // have an older report to show.
    if (!lastKnown && failed) {
      const older = await backend.query<Snapshot[]>(HISTORY_QUERY, { startupSlug: slug, since: 0, limit: 1 });
      lastKnown = older[0] ?? null;
    }
    return { trend: trendPoints(recent, at), lastKnown };
  }

  /** Reads the history of every startup in the results, one after another. */
  async function refresh(results: StartupResults): Promise<void> {
    const ticket = ++generation;
    const at = now();
    const bySlug = new Map<string, CardHistory>();
    for (const [slug, result] of results) {
      try {
        bySlug.set(slug, await historyOf(slug, result.status === "error", at));
      } catch {
        // No history (no identity, or the store unreadable): the card keeps its fixed glyph.
      }
      if (ticket !== generation) return;
    }
    store.set({ bySlug });
  }

  return { store, refresh };
}
