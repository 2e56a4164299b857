// Two settings about where figures show: "Hide Figures" (every amount masked
// in the popover, the panel label and the tooltip) and "Show in panel" (the
// figure beside the tray icon). Both windows and the tray menu change them.

import { emit, listen } from "../bridge";
import { readSetting, SettingKey, WindowEvent, writeSetting } from "./settings";

/** Raised by the tray menu's "Hide Figures" item with the state it asks for. */
export const HIDE_FIGURES_REQUESTED = "hide-figures-requested";

export const PANEL_ICON_ONLY = "icon";
export const PANEL_TOTAL = "total";
const STARTUP_PREFIX = "startup:";

/** What "Show in panel" names: nothing, the total, or one startup. */
export type PanelFigure = { kind: "icon" } | { kind: "total" } | { kind: "startup"; slug: string };

export function figuresHidden(): boolean {
  return readSetting(SettingKey.hideFigures) === "true";
}

/** The stored choice; anything unreadable is the default, the icon only. */
export function readPanelFigure(): PanelFigure {
  const stored = readSetting(SettingKey.panelFigure) ?? "";
  if (stored === PANEL_TOTAL) return { kind: "total" };
  if (stored.startsWith(STARTUP_PREFIX) && stored.length > STARTUP_PREFIX.length)
    return { kind: "startup", slug: stored.slice(STARTUP_PREFIX.length) };
  return { kind: "icon" };
}

/** The stored text of a choice, also the value of its option in the menu. */
export function panelFigureValue(figure: PanelFigure): string {
  if (figure.kind === "startup") return STARTUP_PREFIX + figure.slug;
  return figure.kind === "total" ? PANEL_TOTAL : PANEL_ICON_ONLY;
}

function announce(): void {
  void emit(WindowEvent.figureSettingsChanged).catch(() => {});
}

export function setFiguresHidden(hidden: boolean): void {
  writeSetting(SettingKey.hideFigures, hidden ? "true" : "false");
  announce();
}

export function setPanelFigure(value: string): void {
  writeSetting(SettingKey.panelFigure, value);
  announce();
}

/**
 * Calls `onChange` whenever either setting changes, in any window. With
 * `keepTrayRequests` (the popover, which lives as long as the app) this page
 * also stores what the tray's item asks for: the tray has no storage of its own.
 */
export function watchFigureSettings(onChange: () => void, { keepTrayRequests = false } = {}): () => void {
  const stops = [listen(WindowEvent.figureSettingsChanged, onChange)];
  if (keepTrayRequests) stops.push(listen<boolean>(HIDE_FIGURES_REQUESTED, (hidden) => setFiguresHidden(Boolean(hidden))));
  return () => stops.forEach((stop) => stop());
}
