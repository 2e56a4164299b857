// Saving a share card: its icon loaded through the shell's HTTP client and
// the page's image cache, the save dialog, the file write and the log lines.
// The drawing itself is the view's; it comes in as `render`.

import { dialog, fs } from "../bridge";
import { failureText, logError, logInfo, logWarn } from "./log";
import { loadPictureForCanvas } from "./remoteImage";

export const SHARE_CARD_SAVED_TOAST = "✓ Share card saved!";
export const SHARE_CARD_TOAST_MS = 2500;
export const SHARE_CARD_FILTER = { name: "Image", extensions: ["png"] };

export interface ShareCardIo {
  /** An address the canvas may draw the icon from. */
  loadIcon(source: string): Promise<string>;
  saveDialog(options: { defaultPath: string; filters: { name: string; extensions: string[] }[] }): Promise<string | null>;
  writeFile(path: string, bytes: Uint8Array): Promise<void>;
  logInfo(message: string): void;
  logWarn(message: string): void;
  logError(message: string): void;
}

export const shareCardIo: ShareCardIo = {
  loadIcon: loadPictureForCanvas,
  saveDialog: (options) => dialog.save(options),
  writeFile: (path, bytes) => fs.writeFile(path, bytes),
  logInfo,
  logWarn,
  logError,
};

/** What the popover lends the share card: its in-progress flag and its toast. */
export interface ShareCardHost {
  setInProgress(inProgress: boolean): void;
  showToast(text: string, durationMs: number): void;
}

export interface ShareCardRequest {
  /** The startup's icon address, or null for initials. */
  icon: string | null;
  /** The file name the save dialog proposes. */
  fileName: string;
}

/**
 * Draws the card as PNG bytes with the loaded icon address, or with
 * initials when it is null; `iconFailed` reports an icon that would not draw.
 */
export type ShareCardRender = (iconAddress: string | null, iconFailed: (error: unknown) => void) => Promise<Uint8Array>;

const message = (error: unknown) => failureText(error, String(error));

/** Renders and saves the card; never throws, failures are logged. */
export async function saveShareCard(
  request: ShareCardRequest,
  render: ShareCardRender,
  host: ShareCardHost,
  io: ShareCardIo = shareCardIo,
): Promise<void> {
  const iconFailed = (error: unknown) => io.logWarn(`Share card: icon failed: ${message(error)}`);
  try {
    let iconAddress: string | null = null;
    if (request.icon) {
      io.logInfo(`Share card: loading icon from ${request.icon}`);
      try {
        iconAddress = await io.loadIcon(request.icon);
      } catch (error) {
        iconFailed(error);
      }
    }
    const bytes = await render(iconAddress, iconFailed);
    // The dialog takes the focus; the popover must not hide meanwhile.
    host.setInProgress(true);
    const path = await io.saveDialog({ defaultPath: request.fileName, filters: [SHARE_CARD_FILTER] });
    if (!path) return;
    await io.writeFile(path, bytes);
    host.showToast(SHARE_CARD_SAVED_TOAST, SHARE_CARD_TOAST_MS);
    io.logInfo(`Share card saved to ${path}`);
  } catch (error) {
    io.logError(`Share card error: ${message(error)}`);
  } finally {
    host.setInProgress(false);
  }
}
