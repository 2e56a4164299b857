// Which startup the Startups section shows, as the list changes.

/** Nothing for an empty list; the first slug when nothing valid is selected. */
export function followSelection(list: string[], selected: string | null): string | null {
  if (list.length === 0) return null;
  if (selected === null || !list.includes(selected)) return list[0];
  return selected;
}
