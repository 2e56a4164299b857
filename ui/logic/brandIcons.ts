import { buildConfig } from "../config";

// Paths on the brand-icon CDN; "/white" picks the light variant for logos
// that are dark by default.
export const technologyIcons: Readonly<Record<string, string>> = {
  nextjs: "/nextdotjs/white",
  "next-js": "/nextdotjs/white",
  "next.js": "/nextdotjs/white",
  react: "/react",
  tailwindcss: "/tailwindcss",
  "tailwind-css": "/tailwindcss",
  "tailwind css": "/tailwindcss",
  html5: "/html5",
  css: "/css",
  css3: "/css",
  supabase: "/supabase",
  lemonsqueezy: "/lemonsqueezy",
  "lemon-squeezy": "/lemonsqueezy",
  resend: "/resend/white",
  stripe: "/stripe",
  vercel: "/vercel/white",
  typescript: "/typescript",
  javascript: "/javascript",
  python: "/python",
  "node-js": "/nodedotjs",
  nodejs: "/nodedotjs",
  "node.js": "/nodedotjs",
  vue: "/vuedotjs",
  angular: "/angular",
  svelte: "/svelte",
  firebase: "/firebase",
  postgresql: "/postgresql",
  mongodb: "/mongodb",
  "mongo-db": "/mongodb",
  redis: "/redis",
  docker: "/docker",
  aws: "/amazonaws/white",
  cloudflare: "/cloudflare",
  prisma: "/prisma/white",
  drizzle: "/drizzle",
  render: "/render",
};

export const paymentProviderIcons: Readonly<Record<string, string>> = {
  stripe: "/stripe",
  lemonsqueezy: "/lemonsqueezy",
  "lemon-squeezy": "/lemonsqueezy",
  paddle: "/paddle/white",
  gumroad: "/gumroad",
  paypal: "/paypal",
  shopify: "/shopify",
};

function iconAddress(path: string): string {
  return buildConfig.brandIconCdn + path;
}

// The spellings a technology name is tried in, in order.
const nameForms: ((name: string) => string)[] = [
  (n) => n,
  (n) => n.replace(/\s+/g, "-"),
  (n) => n.replace(/\s+/g, ""),
  (n) => n.replace(/\./g, ""),
  (n) => n.replace(/\./g, "-"),
];

/** The CDN icon of a technology, or `fallback` when the name is unknown. */
export function brandIconUrl<F>(name: string | null | undefined, fallback: F): string | F {
  if (!name) return fallback;
  const n = name.toLowerCase().trim();
  for (const form of nameForms) {
    const key = form(n);
    if (Object.hasOwn(technologyIcons, key)) return iconAddress(technologyIcons[key]);
  }
  return fallback;
}

/** The CDN icon of a payment provider, by its lower-cased name only. */
export function paymentIconUrl(provider: string | null | undefined): string | null {
  if (!provider) return null;
  const key = provider.toLowerCase();
  return Object.hasOwn(paymentProviderIcons, key) ? iconAddress(paymentProviderIcons[key]) : null;
}

const REGIONAL_INDICATOR_A = 0x1f1e6;

/** The flag emoji of a two-letter country code; empty for anything else. */
export function countryFlag(code: string | null | undefined): string {
  const upper = (code ?? "").toUpperCase();
  if (upper.length !== 2) return "";
  return String.fromCodePoint(
    ...[...upper].map((c) => REGIONAL_INDICATOR_A + c.charCodeAt(0) - "A".charCodeAt(0)),
  );
}
