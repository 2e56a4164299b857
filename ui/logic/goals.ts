// Goals and day streaks on the popover: the live maps from the backend, the
// goal editor, and the report of each fetch's figures.
import type { Identity } from "./apiKey";
import type { Backend, BackendGoal, BackendStreak, Goal, Streak } from "./backend";
import { backendFailureText } from "./backend";
import { logError, logWarn } from "./log";
import { formatCurrency } from "./money";
import { notificationFacility, type NotificationFacility } from "./notifications";
import type { StartupResults } from "./revlystClient";
import { notificationsEnabled } from "./settings";
import { createStore, type Store } from "./store";

export const GoalText = {
  reachedTitle: "🎯 Goal Reached!",
  reachedBody: (name: string, target: number) => `${name} hit ${formatCurrency(target)} MRR!`,
  setFailed: (message: string) => `Failed to set goal: ${message}`,
  syncFailed: (slug: string, message: string) => `Convex sync error for ${slug}: ${message}`,
} as const;

export type { Goal, Streak } from "./backend";
export type GoalsBySlug = ReadonlyMap<string, Goal>;
export type StreaksBySlug = ReadonlyMap<string, Streak>;

export interface GoalsState {
  goalsBySlug: GoalsBySlug;
  streaksBySlug: StreaksBySlug;
  /** The slug whose goal editor is open (one at a time) and its text. */
  editor: { slug: string; text: string } | null;
}

export interface GoalsOptions {
  identity: Identity | null;
  backend: Backend;
  notices?: () => NotificationFacility | null;
}

/** Progress towards a goal in percent, at most 100. */
export function goalProgress(mrr: number, targetMrr: number): number {
  return Math.min(100, (mrr / targetMrr) * 100);
}

// A later record for the same slug replaces an earlier one.
function bySlug<T extends { startupSlug: string }>(records: readonly T[] | null | undefined): Map<string, T> {
  const map = new Map<string, T>();
  for (const record of records ?? []) map.set(record.startupSlug, record);
  return map;
}

export const GoalInputText = {
  notANumber: "Enter an amount, such as 5,000",
  notPositive: "Enter an amount above $0",
} as const;

// Plain decimal text only: no exponents, hexadecimal or trailing words.
const DECIMAL = /^[+-]?(\d+(\.\d*)?|\.\d+)$/;
// Thousands grouped by commas, as money is written: 10,000 or 1,250,000.50.
const GROUPED = /^[+-]?\d{1,3}(,\d{3})+(\.\d*)?$/;

/**
 * The goal editor's text as a target MRR. People write amounts as they read
 * them: "10,000", "$5000" and " 7500 " are numbers; anything else, or an
 * amount not above 0, is an error text to show under the field.
 */
export function parseGoalText(text: string): { targetMrr: number } | { error: string } {
  let amount = text.trim().replace(/^\$\s*/, "");
  if (GROUPED.test(amount)) amount = amount.replace(/,/g, "");
  const targetMrr = DECIMAL.test(amount) ? Number(amount) : NaN;
  if (!Number.isFinite(targetMrr)) return { error: GoalInputText.notANumber };
  if (targetMrr <= 0) return { error: GoalInputText.notPositive };
  return { targetMrr };
}

const unknown = (error: unknown) => backendFailureText(error) || "unknown error";

export type GoalsLogic = ReturnType<typeof createGoals>;

export function createGoals(options: GoalsOptions) {
  const { identity, backend } = options;
  const notices = options.notices ?? notificationFacility;
  const store: Store<GoalsState> = createStore<GoalsState>({
    goalsBySlug: new Map(),
    streaksBySlug: new Map(),
    editor: null,
  });
  let stops: (() => void)[] = [];

  function start(): void {
    stop();
    if (!identity) return;
    stops = [
      backend.watch<BackendGoal[]>("goals.getGoals", (goals) => store.set({ goalsBySlug: bySlug(goals) })),
      backend.watch<BackendStreak[]>("goals.getStreaks", (streaks) => store.set({ streaksBySlug: bySlug(streaks) })),
    ];
  }

  function stop(): void {
    for (const each of stops) each();
    stops = [];
  }

  function openEditor(slug: string): void {
    const goal = store.get().goalsBySlug.get(slug);
    store.set({ editor: { slug, text: goal ? String(goal.targetMrr) : "" } });
  }

  function setEditorText(text: string): void {
    const editor = store.get().editor;
    if (editor) store.set({ editor: { ...editor, text } });
  }

  /** Saves the editor's number as the slug's goal; true once it is stored. */
  async function saveGoal(slug: string, text = store.get().editor?.text ?? ""): Promise<boolean> {
    const parsed = parseGoalText(text);
    if ("error" in parsed || !identity) return false;
    const { targetMrr } = parsed;
    try {
      await backend.mutate("goals.setGoal", { startupSlug: slug, targetMrr });
    } catch (error) {
      logError(GoalText.setFailed(unknown(error)));
      return false;
    }
    if (store.get().editor?.slug === slug) store.set({ editor: null });
    return true;
  }

  /** The editor's second button: closes it and removes the slug's goal if there is one. */
  function cancelOrRemove(slug: string): void {
    store.set({ editor: null });
    if (store.get().goalsBySlug.has(slug) && identity) {
      backend.mutate("goals.removeGoal", { startupSlug: slug }).catch(() => {});
    }
  }

  /** Reports each fetched startup in turn; a failing one does not stop the rest. */
  async function syncToBackend(results: StartupResults): Promise<void> {
    if (!identity) return;
    const goals = store.get().goalsBySlug;
    for (const [slug, result] of results) {
      const data = result.data;
      if (!data) continue;
      try {
        await backend.mutate("goals.recordSnapshot", { startupSlug: slug, mrr: data.mrr, customers: data.customers });
        await backend.mutate("goals.updateStreak", { startupSlug: slug, currentMrr: data.mrr });
        const goal = goals.get(slug);
        if (goal && goal.achievedAt == null && data.mrr >= goal.targetMrr) {
          await backend.mutate("goals.markGoalAchieved", { startupSlug: slug });
          const facility = notificationsEnabled() ? notices() : null;
          facility?.show(GoalText.reachedTitle, GoalText.reachedBody(data.name, goal.targetMrr));
        }
      } catch (error) {
        logWarn(GoalText.syncFailed(slug, unknown(error)));
      }
    }
  }

  return { store, start, stop, openEditor, setEditorText, saveGoal, cancelOrRemove, syncToBackend };
}
