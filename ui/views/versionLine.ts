// The General page's version line sets every run of digits and dots tighter.

export interface VersionPart {
  text: string;
  tight: boolean;
}

export function versionParts(text: string): VersionPart[] {
  const parts: VersionPart[] = [];
  let last = 0;
  for (const match of text.matchAll(/[\d.]+/g)) {
    const start = match.index ?? 0;
    if (start > last) parts.push({ text: text.slice(last, start), tight: false });
    parts.push({ text: match[0], tight: true });
    last = start + match[0].length;
  }
  if (last < text.length) parts.push({ text: text.slice(last), tight: false });
  return parts;
}
