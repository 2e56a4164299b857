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

// Names as their makers spell them, by the name with case, spaces, hyphens
// and dots ignored ("next.js", "next-js" and "nextjs" are one).
const BRAND_NAMES: Readonly<Record<string, string>> = Object.fromEntries(
  [
    "Next.js", "Node.js", "Vue.js", "Nuxt", "React", "Svelte", "SvelteKit", "Angular", "Astro", "Remix",
    "Tailwind CSS", "HTML5", "CSS", "TypeScript", "JavaScript", "Python", "Go", "Rust", "Ruby on Rails", "Laravel", "PHP",
    "PostgreSQL", "MySQL", "MongoDB", "Redis", "SQLite", "ClickHouse", "Supabase", "Firebase", "Prisma", "Drizzle",
    "Docker", "AWS", "Vercel", "Netlify", "Cloudflare", "Render", "Fly.io", "Heroku", "DigitalOcean", "GitHub",
    "OpenAI", "Anthropic", "Resend", "Stripe", "Paddle", "Lemon Squeezy", "Gumroad", "PayPal", "Shopify",
  ].map((name) => [brandKey(name), name]),
);

function brandKey(name: string): string {
  return name.toLowerCase().replace(/[\s._-]+/g, "");
}

/**
 * A technology's or payment provider's name as it is spelled: the maker's
 * spelling when known, the data's own when it has capitals, else each word
 * capitalised ("developer-tools" reads "Developer Tools").
 */
export function brandName(name: string): string {
  const known = BRAND_NAMES[brandKey(name)];
  if (known) return known;
  if (/\p{Lu}/u.test(name)) return name;
  return categoryLabel(name);
}

/** A tech-stack chip's text. */
export function techLabel(slug: string): string {
  return brandName(slug);
}

/** "developer-tools" reads "Developer Tools". */
export function categoryLabel(category: string): string {
  return category
    .replace(/-/g, " ")
    .split(" ")
    .map((word) => (word ? word[0].toUpperCase() + word.slice(1) : word))
    .join(" ");
}
