// The hosted backend's functions as the interface calls them, whichever
// adapter answers: the local store (default) or a Convex deployment.

export type BackendQuery = "goals.getGoals" | "goals.getStreaks" | "settings.getSettings";

export type BackendMutation =
  | "goals.setGoal"
  | "goals.removeGoal"
  | "goals.recordSnapshot"
  | "goals.updateStreak"
  | "goals.markGoalAchieved"
  | "settings.saveSettings"
  | "settings.purgeStoredApiKey";

export interface Backend {
  /**
   * Follows a query: `onResult` gets the first answer and again every time
   * the stored data changes. Without an identity nothing is subscribed and
   * nothing is ever delivered. Returns the call that stops following.
   */
  watch<T>(name: BackendQuery, onResult: (result: T) => void): () => void;
  /** Runs a mutation with the identity added; rejects with the failure's text. */
  mutate(name: BackendMutation, args?: Record<string, unknown>): Promise<void>;
}

/** The event the native side raises in every page after a local mutation. */
export const BACKEND_CHANGED = "backend-changed";

export const NO_IDENTITY = "No account identity";

/** A startup's MRR goal; `achievedAt` is null until reached. */
export interface Goal {
  targetMrr: number;
  achievedAt?: number | null;
}

/** A startup's day streak; `lastDirection` is "up", "down" or "flat". */
export interface Streak {
  currentStreak: number;
  longestStreak: number;
  lastMrr: number;
  lastDirection: string;
}

/** A goal as `goals.getGoals` delivers it. */
export interface BackendGoal extends Goal {
  startupSlug: string;
}

/** A streak as `goals.getStreaks` delivers it. */
export interface BackendStreak extends Streak {
  startupSlug: string;
}

/** The settings record; null from `settings.getSettings` when none is stored. */
export interface CloudSettingsRecord {
  startupSlugs: string[];
  notifications: boolean;
  refreshInterval: number | null;
  autostart: boolean;
  hasStoredApiKey: boolean;
}
