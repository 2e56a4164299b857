import { http } from "../bridge";
import { buildConfig } from "../config";
import { failureText, logWarn } from "./log";

/**
 * Remote image address → object address of its fetched bytes, for this
 * page's life. Failures are never stored, so a later element tries again.
 */
export const imageCache = new Map<string, string>();

// Fetches in flight, so two elements showing one picture fetch it once.
const inFlight = new Map<string, Promise<string>>();

const cdnHost = (() => {
  try {
    return new URL(buildConfig.brandIconCdn).host;
  } catch {
    return "";
  }
})();

/** What a picture's element shows: an address, or its fallback when null. */
export interface RemoteImageState {
  address: string | null;
  failed: boolean;
}

/**
 * Whether `source` can name a picture at all: the page's own files, inline
 * data, fetched bytes or the web. A server-sent address with any other scheme
 * (javascript:, file:) is never handed to the web view.
 */
function isPictureAddress(source: string): boolean {
  return /^(https?:|data:|blob:|\/(?!\/))/i.test(source);
}

/** Whether the web view may load `source` itself, without the host's client. */
function loadsDirectly(source: string): boolean {
  return !source.startsWith("http") || source.startsWith("data:") || (cdnHost !== "" && source.includes(cdnHost));
}

/** Fetches `source` through the host's HTTP client into the cache. */
export function loadRemoteImage(source: string): Promise<string> {
  const cached = imageCache.get(source);
  if (cached) return Promise.resolve(cached);
  let pending = inFlight.get(source);
  if (!pending) {
    pending = (async () => {
      const response = await http(source, { method: "GET" });
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      const blob = await response.blob();
      // A page of text or an error document is no picture; it is not kept.
      if (!blob.type.startsWith("image/")) throw new Error(`Unexpected content-type: ${blob.type || "unknown"}`);
      const address = URL.createObjectURL(blob);
      imageCache.set(source, address);
      return address;
    })().finally(() => inFlight.delete(source));
    inFlight.set(source, pending);
  }
  return pending;
}

/**
 * An address a canvas may draw without being tainted: the page's own or
 * inline pictures as they are, anything on the web fetched into the cache.
 */
export function loadPictureForCanvas(source: string): Promise<string> {
  if (!isPictureAddress(source)) return Promise.reject(new Error(`Not a picture address: ${source}`));
  return source.startsWith("http") ? loadRemoteImage(source) : Promise.resolve(source);
}

export interface RemoteImageWatch {
  /** The state to show at once, before anything is fetched. */
  initial: RemoteImageState;
  /** Stops reporting: a late result is still cached, but not shown or logged. */
  cancel(): void;
}

/**
 * What an element shows for `source` at once, without fetching anything; null
 * when the picture must be fetched first.
 */
function settledState(source: string | null | undefined): RemoteImageState | null {
  if (!source) return { address: null, failed: false };
  if (!isPictureAddress(source)) return { address: null, failed: true };
  if (loadsDirectly(source)) return { address: source, failed: false };
  const cached = imageCache.get(source);
  return cached ? { address: cached, failed: false } : null;
}

/** The state an element shows first (a cached picture without a blank frame); fetches nothing. */
export function initialRemoteImage(source: string | null | undefined): RemoteImageState {
  return settledState(source) ?? { address: null, failed: false };
}

/**
 * Resolves an image element's source. The first state is ready at once;
 * when the source must be fetched, `onChange` later gets the loaded address
 * or the failure, which is logged once for this watch.
 */
export function watchRemoteImage(
  source: string | null | undefined,
  onChange: (state: RemoteImageState) => void,
): RemoteImageWatch {
  const settled = settledState(source);
  if (settled || !source) return { initial: settled ?? initialRemoteImage(source), cancel() {} };

  let current = true;
  loadRemoteImage(source).then(
    (address) => {
      if (current) onChange({ address, failed: false });
    },
    (error: unknown) => {
      if (!current) return;
      logWarn(`Image load failed for ${source}: ${failureText(error, "unknown error")}`);
      onChange({ address: null, failed: true });
    },
  );
  return {
    initial: { address: null, failed: false },
    cancel() {
      current = false;
    },
  };
}
