import type { EventSink, Transport } from "./transport";

// What the host's document-start script installs on every page.
export interface NativeGlobal {
  label: string;
  invoke(cmd: string, args?: object | null): Promise<unknown>;
  receive(event: string, payload: unknown, source: string): void;
}

declare global {
  interface Window {
    __vantly?: NativeGlobal;
  }
}

/** The transport over the host's message handler. */
export function nativeTransport(host: NativeGlobal): Transport {
  return {
    label: host.label,
    invoke: (cmd, args) => host.invoke(cmd, args ?? null),
    connect(sink: EventSink) {
      // The host delivers events by calling receive; taking it over routes
      // them into the bridge's own listener map.
      host.receive = (event, payload, source) => sink(event, payload, source);
    },
  };
}
