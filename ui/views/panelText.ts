// What the tray item shows beside and under its icon: the label ("Show in
// panel"), the width hosts reserve for it, and the tooltip's lines.

import type { PanelFigure } from "../logic/figureSettings";
import type { StartupResults } from "./logic";
import { compactAmount, growthText } from "./privacy";

export interface PanelText {
  /** Beside the icon; empty for the icon alone. */
  label: string;
  /** The widest text the label is expected to take, so the panel does not jump as figures change. */
  guide: string;
  /** One line per startup with figures, in card order; none says just "Vantly". */
  tooltip: string[];
}

export const TOOLTIP_TITLE = "Vantly";

/** Every digit as the widest one, so "$9.9k" → "$88.8k" reserves room for growth. */
export function labelGuide(label: string): string {
  const digits = label.replace(/\d/g, "8");
  return digits.startsWith("$") ? `$8${digits.slice(1)}` : digits;
}

function labelOf(figure: PanelFigure, cardOrder: readonly string[], results: StartupResults, hidden: boolean): string {
  if (figure.kind === "icon") return "";
  if (figure.kind === "startup") {
    const data = results.get(figure.slug)?.data;
    return data ? compactAmount(data.mrr, hidden) : "";
  }
  const figures = cardOrder.map((slug) => results.get(slug)?.data).filter((data) => data);
  if (figures.length === 0) return "";
  return compactAmount(figures.reduce((sum, data) => sum + data!.mrr, 0), hidden);
}

export function panelText(figure: PanelFigure, cardOrder: readonly string[], results: StartupResults, hidden: boolean): PanelText {
  const label = labelOf(figure, cardOrder, results, hidden);
  const tooltip: string[] = [];
  for (const slug of cardOrder) {
    const data = results.get(slug)?.data;
    if (data) tooltip.push(`${data.name || slug}: ${compactAmount(data.mrr, hidden)} ${growthText(data.growth30d, hidden)}`);
  }
  return { label, guide: hidden ? label : labelGuide(label), tooltip };
}

/** The native command that puts the panel text on the tray item. */
export const SET_PANEL_FIGURE = "set_panel_figure";

/**
 * Sends the panel text after each refresh and each settings change, only
 * when it differs from what was last sent. A host without the command (an
 * older shell, the browser) simply keeps its plain icon.
 */
export function createPanelFigureSender(send: (args: Record<string, unknown>) => Promise<unknown>) {
  let last = "";
  return (text: PanelText, figuresHidden: boolean) => {
    const args = { label: text.label, guide: text.guide, tooltip: text.tooltip, figuresHidden };
    const key = JSON.stringify(args);
    if (key === last) return;
    last = key;
    send(args).catch(() => {
      last = "";
    });
  };
}
