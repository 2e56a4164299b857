import { ConvexError, v } from "convex/values";

// The identity every call carries. The key is a capability: whoever holds it
// reaches its rows, so only keys of the form the app makes are accepted and
// only their SHA-256 is stored.
export const identityArgs = {
  identityKey: v.string(),
  email: v.string(),
};

const KEY_FORM = /^[A-Za-z0-9_-]{42}[AEIMQUYcgkosw048]$/;
const MAX_EMAIL_LENGTH = 320;

export const INVALID_IDENTITY = "Invalid identity key";

// The owner of an identity's rows: the hex SHA-256 of its key.
export async function ownerOf(args: { identityKey: string; email: string }): Promise<string> {
  if (!KEY_FORM.test(args.identityKey)) throw new ConvexError(INVALID_IDENTITY);
  if (args.email.length > MAX_EMAIL_LENGTH) throw new ConvexError("Invalid e-mail address");
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(args.identityKey));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

const MAX_SLUG_LENGTH = 200;
const MAX_SLUGS = 500;

export function checkSlug(slug: string): string {
  if (slug.length === 0 || slug.length > MAX_SLUG_LENGTH)
    throw new ConvexError("startupSlug must be a non-empty string of at most 200 characters");
  return slug;
}

export function checkSlugList(slugs: string[]): string[] {
  if (slugs.length > MAX_SLUGS) throw new ConvexError("startupSlugs must hold at most 500 slugs");
  slugs.forEach(checkSlug);
  return slugs;
}

export function checkNumber(name: string, value: number, { positive = false } = {}): number {
  if (!Number.isFinite(value) || (positive && value <= 0))
    throw new ConvexError(`${name} must be a ${positive ? "positive " : ""}number`);
  return value;
}
