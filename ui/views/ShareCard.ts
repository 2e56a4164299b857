// The share card: a 1200 x 675 picture of one startup's verified revenue,
// drawn on an off-screen canvas in a fixed style (it never follows the
// interface accent) and saved as a PNG where the user chooses.

import { goalAchieved, goalPercent, growthBadgeText, growthDirection, streakArrow } from "./growth";
import { formatCompact, formatCount, type Goal, type StartupData, type Streak } from "./logic";

export const SHARE_CARD_WIDTH = 1200;
export const SHARE_CARD_HEIGHT = 675;

// Rising green, falling red, flat a neutral steel.
const BADGE_COLOURS: Record<"up" | "down" | "flat", [number, string][]> = {
  up: [[0, "#2bc36b"], [1, "#10723d"]],
  down: [[0, "#ff806a"], [1, "#922f21"]],
  flat: [[0, "#6b7585"], [1, "#3a414d"]],
};

const FAMILY = "'Inconsolata', 'SF Mono', 'Menlo', monospace";
const NAME_MAX_WIDTH = 470;

/** The figures a card shows, as taken when the share button was clicked. */
export type ShareCardData = Pick<
  StartupData,
  "name" | "slug" | "icon" | "mrr" | "last30d" | "totalRevenue" | "customers" | "growth30d"
>;

export interface ShareCardInput {
  data: ShareCardData;
  goal?: Goal | null;
  streak?: Streak | null;
  /** The moment of drawing; the date line uses its local calendar day. */
  now: Date;
}

type Ctx = CanvasRenderingContext2D;

function font(weight: number, size: number): string {
  return `${weight} ${size}px ${FAMILY}`;
}

function roundedRect(ctx: Ctx, x: number, y: number, w: number, h: number, r: number): void {
  const radius = Math.min(r, w / 2, h / 2);
  ctx.beginPath();
  ctx.moveTo(x + radius, y);
  ctx.arcTo(x + w, y, x + w, y + h, radius);
  ctx.arcTo(x + w, y + h, x, y + h, radius);
  ctx.arcTo(x, y + h, x, y, radius);
  ctx.arcTo(x, y, x + w, y, radius);
  ctx.closePath();
}

function linear(ctx: Ctx, x0: number, y0: number, x1: number, y1: number, stops: [number, string][]): CanvasGradient {
  const gradient = ctx.createLinearGradient(x0, y0, x1, y1);
  for (const [offset, colour] of stops) gradient.addColorStop(offset, colour);
  return gradient;
}

/** Text drawn with a temporary alignment; left and alphabetic are restored after. */
function centredText(ctx: Ctx, text: string, x: number, y: number, baseline: CanvasTextBaseline = "alphabetic"): void {
  ctx.textAlign = "center";
  ctx.textBaseline = baseline;
  ctx.fillText(text, x, y);
  ctx.textAlign = "left";
  ctx.textBaseline = "alphabetic";
}

/** The first letters of the first two words, else the slug's first two characters. */
export function shareCardInitials(name: string, slug: string | null | undefined): string {
  const words = name.trim().split(/\s+/).filter(Boolean).slice(0, 2);
  const initials = words.map((word) => Array.from(word)[0] ?? "").join("").toUpperCase();
  if (initials) return initials;
  return Array.from(slug ?? "").slice(0, 2).join("").toUpperCase();
}

/** The badge text: an arrow, a space and the rounded figure; a flat "0%" alone. */
export function shareCardGrowthText(growth30d: number): string {
  return growthBadgeText(growth30d);
}

export function shareCardStreakText(streak: Streak): string {
  const arrow = streakArrow(streak);
  return `🔥 ${streak.currentStreak}D${arrow ? ` ${arrow}` : ""}`;
}

/** The goal fill's width: at least 16 px so a tiny start still shows. */
export function shareCardGoalFillWidth(mrr: number, goal: Goal): number {
  return Math.max(16, (614 * goalPercent(mrr, goal)) / 100);
}

export function shareCardGoalText(mrr: number, goal: Goal): string {
  const target = formatCompact(goal.targetMrr);
  if (goalAchieved(goal)) return `Goal achieved • ${target}`;
  return `${Math.round(goalPercent(mrr, goal))}% toward ${target}`;
}

/** The largest size from 54 down to 26 at which the name fits 470 px; else 24, unmeasured. */
export function fitNameSize(measure: (size: number) => number): number {
  let size = 54;
  while (size > 24) {
    if (measure(size) <= NAME_MAX_WIDTH) break;
    size -= 2;
  }
  return size;
}

/** `text` as it fits `maxWidth`: whole, or cut at a character and ended with "…". */
export function shortenToFit(text: string, maxWidth: number, measure: (text: string) => number): string {
  if (measure(text) <= maxWidth) return text;
  const characters = Array.from(text);
  for (let length = characters.length - 1; length > 0; length--) {
    const shortened = `${characters.slice(0, length).join("").trimEnd()}…`;
    if (measure(shortened) <= maxWidth) return shortened;
  }
  return "…";
}

const STREAK_PILL_MIN_WIDTH = 144;
const STREAK_PILL_PADDING = 22;

/** The streak pill's width: its text and padding on both sides, never under 144 px. */
export function shareCardStreakPillWidth(textWidth: number): number {
  return Math.max(STREAK_PILL_MIN_WIDTH, Math.ceil(textWidth) + 2 * STREAK_PILL_PADDING);
}

/** "vantly-{slug}-{YYYY-MM-DD}.png", the date in UTC. */
export function shareCardFileName(slug: string, now: Date): string {
  return `vantly-${slug}-${now.toISOString().slice(0, 10)}.png`;
}

function formatCustomers(customers: number | null | undefined): string {
  if (customers === null || customers === undefined || Number.isNaN(customers)) return "—";
  return formatCount(customers);
}

/**
 * Draws the whole card. `icon` is the startup's loaded picture, or null to
 * draw the initials instead.
 */
export function drawShareCard(ctx: Ctx, input: ShareCardInput, icon: CanvasImageSource | null): void {
  const { data, goal, streak, now } = input;
  const W = SHARE_CARD_WIDTH;
  const H = SHARE_CARD_HEIGHT;
  ctx.textAlign = "left";
  ctx.textBaseline = "alphabetic";

  // 1. Background.
  ctx.fillStyle = linear(ctx, 0, 0, W, 0, [
    [0, "#10151d"],
    [0.22, "#18202a"],
    [0.5, "#232d3a"],
    [0.78, "#18202a"],
    [1, "#0d1118"],
  ]);
  roundedRect(ctx, 0, 0, W, H, 22);
  ctx.fill();

  // 2. Brushed-metal stripes, inside the rounded outline.
  ctx.save();
  roundedRect(ctx, 0, 0, W, H, 22);
  ctx.clip();
  ctx.globalAlpha = 0.028;
  ctx.fillStyle = "#ffffff";
  for (let x = -1200; x < 1800; x += 42) ctx.fillRect(x, 0, 18, H);
  ctx.restore();

  // 3. Vignette.
  const vignette = ctx.createRadialGradient(504, 189, 50, 504, 189, 936);
  vignette.addColorStop(0, "rgba(255,255,255,0.03)");
  vignette.addColorStop(1, "rgba(0,0,0,0.28)");
  ctx.fillStyle = vignette;
  roundedRect(ctx, 0, 0, W, H, 22);
  ctx.fill();

  // 4. Frame.
  const frame: [string, number, [number, number, number, number, number]][] = [
    ["#9ea6b4", 10, [18, 18, 1164, 639, 18]],
    ["rgba(219, 224, 232, 0.78)", 2, [38, 38, 1124, 599, 14]],
    ["rgba(255,255,255,0.08)", 1, [54, 54, 1092, 567, 10]],
  ];
  for (const [colour, width, [x, y, w, h, r]] of frame) {
    ctx.strokeStyle = colour;
    ctx.lineWidth = width;
    roundedRect(ctx, x, y, w, h, r);
    ctx.stroke();
  }

  // 5. Date.
  ctx.fillStyle = "#d8dde5";
  ctx.font = font(600, 24);
  ctx.fillText(new Intl.DateTimeFormat("en-US", { year: "numeric", month: "short", day: "numeric" }).format(now), 72, 84);

  // 6. Title.
  ctx.fillStyle = "#dde2eb";
  ctx.font = font(700, 42);
  centredText(ctx, "VERIFIED REVENUE", 600, 118);

  // 7. Growth badge.
  ctx.fillStyle = linear(ctx, 928, 74, 1110, 158, BADGE_COLOURS[growthDirection(data.growth30d)]);
  roundedRect(ctx, 928, 74, 182, 84, 16);
  ctx.fill();
  ctx.fillStyle = "#f8fff9";
  ctx.font = font(700, 38);
  centredText(ctx, shareCardGrowthText(data.growth30d), 1019, 127);

  // 8. Icon tile.
  const tx = 84;
  const ty = 130;
  const s = 104;
  ctx.fillStyle = linear(ctx, tx, ty, tx + s, ty + s, [[0, "#c8ab79"], [1, "#8f6a3e"]]);
  roundedRect(ctx, tx, ty, s, s, 24);
  ctx.fill();
  ctx.fillStyle = "#1d1a18";
  roundedRect(ctx, tx + 4, ty + 4, s - 8, s - 8, 20);
  ctx.fill();
  ctx.fillStyle = linear(ctx, 92, 138, 180, 226, [[0, "#2e323e"], [1, "#11141b"]]);
  roundedRect(ctx, tx + 8, ty + 8, s - 16, s - 16, 16);
  ctx.fill();
  if (icon) {
    ctx.save();
    roundedRect(ctx, tx + 12, ty + 12, s - 24, s - 24, 14);
    ctx.clip();
    ctx.drawImage(icon, tx + 12, ty + 12, s - 24, s - 24);
    ctx.restore();
  } else {
    ctx.fillStyle = linear(ctx, 96, 142, 176, 222, [[0, "#eb9f74"], [1, "#d25d37"]]);
    roundedRect(ctx, tx + 12, ty + 12, s - 24, s - 24, 14);
    ctx.fill();
    ctx.fillStyle = "rgba(17, 19, 24, 0.86)";
    ctx.font = font(700, 28);
    centredText(ctx, shareCardInitials(data.name, data.slug), tx + s / 2, ty + s / 2 + 2, "middle");
  }

  // 9. Name, in the largest size that fits; at the smallest, shortened to fit.
  ctx.fillStyle = "#f6efe3";
  const nameSize = fitNameSize((size) => {
    ctx.font = font(700, size);
    return ctx.measureText(data.name).width;
  });
  ctx.font = font(700, nameSize);
  ctx.fillText(shortenToFit(data.name, NAME_MAX_WIDTH, (text) => ctx.measureText(text).width), 212, 192);

  // 10. MRR, the only text with a shadow.
  ctx.fillStyle = "#f4f0ea";
  ctx.shadowColor = "rgba(0,0,0,0.32)";
  ctx.shadowBlur = 16;
  ctx.shadowOffsetY = 6;
  ctx.font = font(700, 122);
  ctx.fillText(formatCompact(data.mrr), 88, 338);
  ctx.shadowBlur = 0;
  ctx.shadowOffsetY = 0;
  ctx.shadowColor = "rgba(0,0,0,0)";

  // 11. Divider with its star.
  ctx.strokeStyle = "rgba(216, 221, 228, 0.36)";
  ctx.lineWidth = 1.5;
  ctx.beginPath();
  ctx.moveTo(88, 382);
  ctx.lineTo(1112, 382);
  ctx.stroke();
  ctx.fillStyle = "#c4ccd8";
  ctx.font = font(400, 26);
  centredText(ctx, "✦", 600, 390);

  // 12. Three figure columns.
  const columns: [string, string][] = [
    ["30D REVENUE", formatCompact(data.last30d)],
    ["TOTAL REVENUE", formatCompact(data.totalRevenue)],
    ["CUSTOMERS", formatCustomers(data.customers)],
  ];
  columns.forEach(([label, value], index) => {
    const x = 88 + 332 * index;
    if (index > 0) {
      ctx.strokeStyle = "rgba(214, 220, 228, 0.18)";
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.moveTo(x - 26, 428);
      ctx.lineTo(x - 26, 552);
      ctx.stroke();
    }
    ctx.fillStyle = "#c8d0dc";
    ctx.font = font(600, 20);
    ctx.fillText(label, x, 436);
    ctx.fillStyle = "#f4eee6";
    ctx.font = font(700, 50);
    ctx.fillText(value, x, 512);
  });

  // 13. Goal bar.
  if (goal) {
    roundedRect(ctx, 88, 572, 630, 48, 18);
    ctx.fillStyle = "rgba(10, 12, 18, 0.34)";
    ctx.fill();
    ctx.strokeStyle = "rgba(214, 220, 228, 0.18)";
    ctx.lineWidth = 1;
    ctx.stroke();
    const achieved = goalAchieved(goal);
    ctx.fillStyle = linear(ctx, 88, 572, 718, 572, achieved ? [[0, "#44d08e"], [1, "#2f9d6c"]] : [[0, "#eb6e00"], [1, "#ff9a3d"]]);
    roundedRect(ctx, 96, 580, shareCardGoalFillWidth(data.mrr, goal), 32, 14);
    ctx.fill();
    ctx.fillStyle = "#e5eaf1";
    ctx.font = font(600, 20);
    ctx.fillText(shareCardGoalText(data.mrr, goal), 106, 603);
  }

  // 14. Streak pill, as wide as its text needs.
  if (streak && streak.currentStreak > 0) {
    const streakText = shareCardStreakText(streak);
    ctx.font = font(700, 22);
    roundedRect(ctx, 760, 568, shareCardStreakPillWidth(ctx.measureText(streakText).width), 50, 18);
    ctx.fillStyle = "rgba(30, 37, 46, 0.9)";
    ctx.fill();
    ctx.strokeStyle = "rgba(214, 220, 228, 0.18)";
    ctx.lineWidth = 1;
    ctx.stroke();
    ctx.fillStyle = streak.lastDirection === "down" ? "#f87171" : "#57d98d";
    ctx.font = font(700, 22);
    ctx.fillText(streakText, 760 + STREAK_PILL_PADDING, 600);
  }

  // 15. The tilted seal.
  const bw = 230;
  const bh = 150;
  const bx = W - 290;
  const by = H - 220;
  ctx.save();
  ctx.translate(bx + bw / 2, by + bh / 2);
  ctx.rotate(-0.22);
  const ellipse = (rx: number, ry: number) => {
    ctx.beginPath();
    ctx.ellipse(0, 0, rx, ry, 0, 0, Math.PI * 2);
  };
  ellipse(0.46 * bw, 0.34 * bh);
  ctx.strokeStyle = "rgba(142, 95, 255, 0.92)";
  ctx.lineWidth = 8;
  ctx.shadowColor = "rgba(58, 18, 110, 0.28)";
  ctx.shadowBlur = 22;
  ctx.shadowOffsetX = 0;
  ctx.shadowOffsetY = 0;
  ctx.stroke();
  ctx.shadowBlur = 0;
  ctx.shadowColor = "rgba(0,0,0,0)";
  ellipse(0.37 * bw, 0.27 * bh);
  ctx.strokeStyle = "rgba(168, 125, 255, 0.58)";
  ctx.lineWidth = 2.5;
  ctx.stroke();
  ellipse(0.28 * bw, 0.19 * bh);
  ctx.strokeStyle = "rgba(119, 68, 231, 0.22)";
  ctx.lineWidth = 14;
  ctx.stroke();
  ellipse(0.33 * bw, 0.23 * bh);
  ctx.fillStyle = "rgba(152, 109, 255, 0.08)";
  ctx.fill();
  ctx.fillStyle = "rgba(230, 219, 255, 0.9)";
  ctx.font = font(700, 28);
  centredText(ctx, "VANTLY", 0, -4, "middle");
  ctx.fillStyle = "rgba(201, 181, 255, 0.72)";
  ctx.font = font(700, 14);
  centredText(ctx, "VERIFIED", 0, 24, "middle");
  ctx.restore();
}

function decodeImage(address: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(`Failed to load ${address}`));
    image.src = address;
  });
}

// Drawing before the faces arrive would fall back to another monospace face.
async function fontsReady(): Promise<void> {
  const fonts = typeof document !== "undefined" ? document.fonts : undefined;
  if (!fonts) return;
  await Promise.all(["400", "600", "700"].map((weight) => fonts.load(`${weight} 24px Inconsolata`).catch(() => []))).catch(() => {});
}

function encodePng(canvas: HTMLCanvasElement): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => {
      if (!blob) {
        reject(new Error("PNG encoding failed"));
        return;
      }
      blob.arrayBuffer().then((buffer) => resolve(new Uint8Array(buffer)), reject);
    }, "image/png");
  });
}

/**
 * Draws the card on a new canvas and encodes it as PNG. An icon that will
 * not decode is reported through `iconFailed` and replaced by initials.
 */
export async function renderShareCardPng(
  input: ShareCardInput,
  iconAddress: string | null,
  iconFailed: (error: unknown) => void,
): Promise<Uint8Array> {
  const canvas = document.createElement("canvas");
  canvas.width = SHARE_CARD_WIDTH;
  canvas.height = SHARE_CARD_HEIGHT;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("Canvas is not available");
  await fontsReady();
  let icon: HTMLImageElement | null = null;
  if (iconAddress) {
    try {
      icon = await decodeImage(iconAddress);
    } catch (error) {
      iconFailed(error);
    }
  }
  drawShareCard(ctx, input, icon);
  return encodePng(canvas);
}
