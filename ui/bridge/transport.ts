// The seam between the page and whatever answers its calls: the native host
// in the app, an in-page stand-in in a plain browser, a recorder in tests.

export type EventSink = (event: string, payload: unknown, source: string) => void;

export interface Transport {
  /** The label of the window this page runs in. */
  readonly label: string;
  /** Calls a command by name; rejects with the bare error text. */
  invoke(cmd: string, args?: Record<string, unknown> | null): Promise<unknown>;
  /** Hands every event that reaches this page to `sink`. Called once. */
  connect(sink: EventSink): void;
  /** Stops delivering events (a test replacing the transport). */
  disconnect?(): void;
}
