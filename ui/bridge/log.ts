import { invoke } from "./core";

/** The host log service's levels. */
export const LogLevel = { Trace: 1, Debug: 2, Info: 3, Warn: 4, Error: 5 } as const;
export type LogLevel = (typeof LogLevel)[keyof typeof LogLevel];

// WebKit writes a frame as "name@address:line:column" (no name and no "@"
// for anonymous code); Chromium (browser tests) as "at name (address:line:column)"
// or "at address:line:column", after a first line with the error's message.
const webkitFrame = /^(?:(.*?)@)?(\S+:\d+:\d+)$/;
const addressAtEnd = /(\S+:\d+:\d+)\)*$/;

function chromiumLocation(frame: string): string | undefined {
  const body = frame.slice("at ".length);
  const open = body.indexOf(" (");
  const name = open >= 0 && body.endsWith(")") ? body.slice(0, open) : "";
  // Code run through eval names its place as "eval at f (...), <anonymous>:1:2";
  // the last address is the one that counts.
  const address = addressAtEnd.exec(body)?.[1];
  return address ? `${name}@${address.replace(/^\(/, "")}` : undefined;
}

/**
 * The location of a frame of `stack`, as "function@address:line:column";
 * `depth` 0 is the function that made the stack. Undefined when unknown.
 */
export function frameLocation(stack: string | undefined, depth: number): string | undefined {
  if (!stack) return undefined;
  const lines = stack.split("\n").map((line) => line.trim()).filter(Boolean);
  const chromium = lines.some((line) => line.startsWith("at "));
  const frames = chromium ? lines.filter((line) => line.startsWith("at ")) : lines;
  const frame = frames[depth];
  if (!frame) return undefined;
  if (chromium) return chromiumLocation(frame);
  const match = webkitFrame.exec(frame);
  return match ? `${match[1] ?? ""}@${match[2]}` : undefined;
}

/**
 * Sends a record to the host's log service. Fire and forget: the outcome is
 * ignored. `location` is the caller's, as `frameLocation` gives it.
 */
export function writeLog(level: LogLevel, message: string, location?: string): void {
  invoke("plugin:log|log", location ? { level, message, location } : { level, message }).catch(() => {});
}

// Each call takes its own stack, so frame 1 is always its caller.
export const log = {
  trace: (message: string) => writeLog(LogLevel.Trace, message, frameLocation(new Error().stack, 1)),
  debug: (message: string) => writeLog(LogLevel.Debug, message, frameLocation(new Error().stack, 1)),
  info: (message: string) => writeLog(LogLevel.Info, message, frameLocation(new Error().stack, 1)),
  warn: (message: string) => writeLog(LogLevel.Warn, message, frameLocation(new Error().stack, 1)),
  error: (message: string) => writeLog(LogLevel.Error, message, frameLocation(new Error().stack, 1)),
};
