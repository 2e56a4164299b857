// What Preferences shows, kept for the page the app creates again after it let
// a long-closed Preferences window go: that page's address ends in #restore,
// and it opens on the section and startup the user left, so that the release
// cannot be noticed except by speed. A page opened any other way starts afresh.

import { readSetting, SettingKey, writeSetting } from "../logic/settings";
import { SECTIONS, type SectionId } from "./PreferencesView";

export const RESTORE_HASH = "#restore";

export interface PreferencesViewState {
  section: SectionId;
  slug: string | null;
}

export function saveViewState(state: PreferencesViewState): void {
  try {
    writeSetting(SettingKey.preferencesView, JSON.stringify(state));
  } catch {
    // Storage full or refused: the next page simply starts afresh.
  }
}

/** The state to restore for a page at `hash`: none unless the app asked for it and a valid one was kept. */
export function restoredViewState(hash: string): PreferencesViewState | null {
  if (hash !== RESTORE_HASH) return null;
  let kept: unknown;
  try {
    kept = JSON.parse(readSetting(SettingKey.preferencesView) ?? "null");
  } catch {
    return null;
  }
  if (typeof kept !== "object" || kept === null) return null;
  const { section, slug } = kept as Record<string, unknown>;
  if (!SECTIONS.some((entry) => entry.id === section)) return null;
  return { section: section as SectionId, slug: typeof slug === "string" ? slug : null };
}
