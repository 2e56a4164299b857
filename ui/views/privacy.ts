// How amounts read while "Hide Figures" is on: masked wherever the popover,
// the panel label or the tooltip would show them. The share card does not
// use these, since sharing a card is a deliberate act.

import { growthBadgeText } from "./growth";
import { formatCompact, formatCurrency } from "./logic";

export const HIDDEN_AMOUNT = "$•••";
export const HIDDEN_GROWTH = "•••%";

export function compactAmount(value: number, hidden: boolean): string {
  return hidden ? HIDDEN_AMOUNT : formatCompact(value);
}

export function fullAmount(value: number, hidden: boolean): string {
  return hidden ? HIDDEN_AMOUNT : formatCurrency(value);
}

/** The growth badge's text; hidden growth shows neither number nor direction. */
export function growthText(growth30d: number, hidden: boolean): string {
  return hidden ? HIDDEN_GROWTH : growthBadgeText(growth30d);
}
