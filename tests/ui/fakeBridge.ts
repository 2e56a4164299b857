import { resetBridge, useTransport, type EventSink, type Transport } from "../../ui/bridge";

type Handler = (args: Record<string, unknown>) => unknown;

/**
 * A transport that records every call and answers from handlers a test
 * sets; events emitted by the page come back to it as the host does.
 */
export class FakeBridge implements Transport {
  readonly invocations: { cmd: string; args: Record<string, unknown> }[] = [];
  private readonly handlers = new Map<string, Handler>();
  private sink: EventSink = () => {};

  constructor(readonly label = "main") {
    this.handle("plugin:log|log", () => null);
    this.handle("plugin:event|emit", (args) => {
      queueMicrotask(() => this.sink(String(args.event), args.payload, this.label));
      return null;
    });
  }

  /** Answers `cmd` with `handler`; a thrown value becomes the rejection. */
  handle(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  async invoke(cmd: string, args?: Record<string, unknown> | null): Promise<unknown> {
    const given = args ?? {};
    this.invocations.push({ cmd, args: given });
    const handler = this.handlers.get(cmd);
    if (!handler) throw `command ${cmd} not found`;
    return await handler(given);
  }

  connect(sink: EventSink): void {
    this.sink = sink;
  }

  /** Delivers an event to the page as the host would. */
  fire(event: string, payload: unknown, source = "main"): void {
    this.sink(event, payload, source);
  }

  calls(cmd: string): Record<string, unknown>[] {
    return this.invocations.filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  /** The messages sent to the host's log service, as "LEVEL message". */
  logLines(): string[] {
    const words = ["", "TRACE", "DEBUG", "INFO", "WARN", "ERROR"];
    return this.calls("plugin:log|log").map((args) => `${words[Number(args.level)]} ${args.message}`);
  }
}

/** Installs a fresh fake bridge for one test. */
export function installFakeBridge(label = "main"): FakeBridge {
  resetBridge();
  const bridge = new FakeBridge(label);
  useTransport(bridge);
  return bridge;
}
