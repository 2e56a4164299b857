// The detail page's tech-stack groups: frontend, backend and other first,
// the rest after them, names compared by the locale.

import type { TechStackItem } from "./logic";

export interface TechStackGroup {
  name: string;
  items: TechStackItem[];
}

const LEADING_GROUPS = ["frontend", "backend", "other"];

function rank(name: string): number {
  const index = LEADING_GROUPS.indexOf(name.toLowerCase());
  return index === -1 ? LEADING_GROUPS.length : index;
}

export function groupTechStack(items: TechStackItem[]): TechStackGroup[] {
  const groups = new Map<string, TechStackItem[]>();
  for (const item of items) {
    const name = item.category || "Other";
    const group = groups.get(name);
    if (group) group.push(item);
    else groups.set(name, [item]);
  }
  return [...groups]
    .map(([name, members]) => ({ name, items: members }))
    .sort((a, b) => rank(a.name) - rank(b.name) || a.name.localeCompare(b.name));
}

/** "next-js" reads "next js"; the chip's style capitalises each word. */
export function techLabel(slug: string): string {
  return slug.replace(/-/g, " ");
}

/** "developer-tools" reads "Developer Tools". */
export function categoryLabel(category: string): string {
  return category
    .replace(/-/g, " ")
    .split(" ")
    .map((word) => (word ? word[0].toUpperCase() + word.slice(1) : word))
    .join(" ");
}
