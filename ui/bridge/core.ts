import { browserTransport } from "./browser";
import { nativeTransport } from "./native";
import type { Transport } from "./transport";

// Whether this build carries the browser stand-in; a release build does not,
// and its bundle then holds no trace of it.
declare const __VANTLY_BROWSER_STANDIN__: boolean;

/** Why a release page without the host's bridge cannot go on. */
export const MISSING_NATIVE_BRIDGE =
  "Vantly's native bridge is missing: this page only runs inside the Vantly app";

export type Unlisten = () => void;
export type EventHandler<T> = (payload: T, source: string) => void;

let active: Transport | null = null;
const listeners = new Map<string, Set<EventHandler<unknown>>>();

function deliver(event: string, payload: unknown, source: string): void {
  const handlers = listeners.get(event);
  if (!handlers) return;
  for (const handler of [...handlers]) {
    try {
      handler(payload, source);
    } catch (error) {
      // One failing listener must not keep the event from the others.
      console.error(`listener for "${event}" failed:`, error);
    }
  }
}

/** Hands an event sent while this page was not there to its listeners. */
export function redeliver(event: string, payload: unknown, source: string): void {
  deliver(event, payload, source);
}

/**
 * The transport in use: the native host when present, else (in builds that
 * carry it) the stand-in. A release page without the host throws rather than
 * keep anything, a key above all, somewhere the host does not look after.
 */
export function transport(): Transport {
  if (!active) {
    const host = typeof window !== "undefined" ? window.__vantly : undefined;
    if (host) useTransport(nativeTransport(host));
    else if (__VANTLY_BROWSER_STANDIN__) useTransport(browserTransport());
    else {
      console.error(MISSING_NATIVE_BRIDGE);
      throw new Error(MISSING_NATIVE_BRIDGE);
    }
  }
  return active!;
}

/** Replaces the transport (tests install a recording fake). */
export function useTransport(next: Transport): void {
  active?.disconnect?.();
  active = next;
  next.connect(deliver);
}

/** Forgets the transport and every listener, so a test starts clean. */
export function resetBridge(): void {
  active?.disconnect?.();
  active = null;
  listeners.clear();
}

/** Calls a program command or host service; rejects with the bare error text. */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown> | null): Promise<T> {
  try {
    return transport().invoke(cmd, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Subscribes to an event sent to this page; returns the unsubscribe call. */
export function listen<T = unknown>(event: string, handler: EventHandler<T>): Unlisten {
  transport();
  let handlers = listeners.get(event);
  if (!handlers) listeners.set(event, (handlers = new Set()));
  const entry = handler as EventHandler<unknown>;
  handlers.add(entry);
  return () => {
    handlers!.delete(entry);
  };
}

/** Sends an event to every page of the app, this one included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event, payload: payload ?? null });
}

/** Sends an event to the page of one window only. */
export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit_to", { target, event, payload: payload ?? null });
}
