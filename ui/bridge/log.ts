import { invoke } from "./core";

/** The host log service's levels. */
export const LogLevel = { Trace: 1, Debug: 2, Info: 3, Warn: 4, Error: 5 } as const;
export type LogLevel = (typeof LogLevel)[keyof typeof LogLevel];

// WebKit writes a frame as "name@address:line:column" (no name and no "@"
// for anonymous code); Chromium (browser tests) as "at name (address:line:column)"
// or "at address:line:column", after a first line with the error's message.
const webkitFrame = /^(?:(.*?)@)?(\S+:\d+:\d+)$/;
const chromiumFrame = /^at (?:(.*?) \()?(\S+:\d+:\d+)\)?$/;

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
  const match = (chromium ? chromiumFrame : webkitFrame).exec(frame);
  return match ? `${match[1] ?? ""}@${match[2]}` : undefined;
}

/**
 * Sends a record to the host's log service with its caller's location.
 * `callerDepth` counts the wrappers between the real caller and this call.
 * Fire and forget: the outcome is ignored.
 */
export function writeLog(level: LogLevel, message: string, callerDepth = 0): void {
  const location = frameLocation(new Error().stack, 1 + callerDepth);
  invoke("plugin:log|log", location ? { level, message, location } : { level, message }).catch(() => {});
}

export const log = {
  trace: (message: string) => writeLog(LogLevel.Trace, message, 1),
  debug: (message: string) => writeLog(LogLevel.Debug, message, 1),
  info: (message: string) => writeLog(LogLevel.Info, message, 1),
  warn: (message: string) => writeLog(LogLevel.Warn, message, 1),
  error: (message: string) => writeLog(LogLevel.Error, message, 1),
};
