import { LogLevel, writeLog } from "../bridge";
import { devLogsEnabled } from "./settings";

const PREFIX = "[Vantly] ";

// Two wrappers (send and the logX function) stand between the caller and
// the bridge, so the recorded location is the caller's own.
function send(level: LogLevel, message: string): void {
  if (!devLogsEnabled()) return;
  writeLog(level, PREFIX + message, 2);
}

export function logInfo(message: string): void {
  send(LogLevel.Info, message);
}

export function logWarn(message: string): void {
  send(LogLevel.Warn, message);
}

export function logError(message: string): void {
  send(LogLevel.Error, message);
}

/** The text of a failure, or `fallback` when it carries none. */
export function failureText(error: unknown, fallback: string): string {
  if (typeof error === "string") return error || fallback;
  if (error instanceof Error) return error.message || fallback;
  if (error && typeof error === "object" && "message" in error && typeof error.message === "string") {
    return error.message || fallback;
  }
  return fallback;
}
