// Rendering a share card and saving it: icon loading through the shell's HTTP
// client and the page's image cache, PNG encoding, the save dialog and the
// file write. The popover passes in its services and its in-progress flag.

import {
  drawShareCard,
  SHARE_CARD_HEIGHT,
  SHARE_CARD_SAVED_TOAST,
  SHARE_CARD_TOAST_MS,
  SHARE_CARD_WIDTH,
  shareCardFileName,
  type ShareCardInput,
} from "./ShareCard";

export interface ImageResponse {
  ok: boolean;
  status: number;
  blob(): Promise<Blob>;
}

export interface ShareCardServices {
  /** A GET through the shell's HTTP client. */
  fetchImage(url: string): Promise<ImageResponse>;
  /** The page's cache of remote image addresses to object addresses. */
  imageCache: { get(url: string): string | undefined; set(url: string, objectUrl: string): unknown };
  saveDialog(options: { defaultPath: string; filters: { name: string; extensions: string[] }[] }): Promise<string | null>;
  writeFile(path: string, bytes: Uint8Array): Promise<void>;
  logInfo(message: string): void;
  logWarn(message: string): void;
  logError(message: string): void;
}

/** What the popover lends the share card: its in-progress flag and its toast. */
export interface ShareCardHost {
  setInProgress(inProgress: boolean): void;
  showToast(text: string, durationMs: number): void;
}

export const SHARE_CARD_FILTER = { name: "Image", extensions: ["png"] };

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

function decodeImage(address: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(`Failed to load ${address}`));
    image.src = address;
  });
}

/** Loads the startup's icon as a picture the canvas can draw. */
export async function loadShareCardIcon(icon: string, services: ShareCardServices): Promise<HTMLImageElement> {
  if (!icon.startsWith("http")) return decodeImage(icon);
  const cached = services.imageCache.get(icon);
  if (cached) return decodeImage(cached);
  const response = await services.fetchImage(icon);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const blob = await response.blob();
  if (!blob.type.startsWith("image/")) throw new Error(`Unexpected content-type: ${blob.type || "unknown"}`);
  const objectUrl = URL.createObjectURL(blob);
  services.imageCache.set(icon, objectUrl);
  return decodeImage(objectUrl);
}

// Drawing before the faces arrive would fall back to another monospace face.
async function fontsReady(): Promise<void> {
  const fonts = typeof document !== "undefined" ? document.fonts : undefined;
  if (!fonts) return;
  await Promise.all(["400", "600", "700"].map((weight) => fonts.load(`${weight} 24px Inconsolata`).catch(() => []))).catch(() => {});
}

/** Draws the card on a new canvas; a failed icon is logged and replaced by initials. */
export async function renderShareCard(input: ShareCardInput, services: ShareCardServices): Promise<HTMLCanvasElement> {
  const canvas = document.createElement("canvas");
  canvas.width = SHARE_CARD_WIDTH;
  canvas.height = SHARE_CARD_HEIGHT;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("Canvas is not available");
  await fontsReady();
  let icon: HTMLImageElement | null = null;
  if (input.data.icon) {
    services.logInfo(`Share card: loading icon from ${input.data.icon}`);
    try {
      icon = await loadShareCardIcon(input.data.icon, services);
    } catch (error) {
      services.logWarn(`Share card: icon failed: ${messageOf(error)}`);
    }
  }
  drawShareCard(ctx, input, icon);
  return canvas;
}

export function encodePng(canvas: HTMLCanvasElement): Promise<Uint8Array> {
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

/** Renders and saves the card for `slug`; never throws, failures are logged. */
export async function saveShareCard(
  slug: string,
  input: ShareCardInput,
  services: ShareCardServices,
  host: ShareCardHost,
): Promise<void> {
  try {
    const canvas = await renderShareCard(input, services);
    host.setInProgress(true);
    const png = await encodePng(canvas);
    const path = await services.saveDialog({
      defaultPath: shareCardFileName(slug, input.now),
      filters: [SHARE_CARD_FILTER],
    });
    if (!path) return;
    await services.writeFile(path, png);
    host.showToast(SHARE_CARD_SAVED_TOAST, SHARE_CARD_TOAST_MS);
    services.logInfo(`Share card saved to ${path}`);
  } catch (error) {
    services.logError(`Share card error: ${messageOf(error)}`);
  } finally {
    host.setInProgress(false);
  }
}
