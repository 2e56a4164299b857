import { frameLocation, LogLevel, writeLog } from "../bridge";
import { devLogsEnabled } from "./settings";

const PREFIX = "[Vantly] ";

// Each call reads the setting first (a change in the other window applies at
// once) and takes its own stack, so frame 1 is the caller whose location
// the record carries.
export function logInfo(message: string): void {
  if (devLogsEnabled()) writeLog(LogLevel.Info, PREFIX + message, frameLocation(new Error().stack, 1));
}

export function logWarn(message: string): void {
  if (devLogsEnabled()) writeLog(LogLevel.Warn, PREFIX + message, frameLocation(new Error().stack, 1));
}

export function logError(message: string): void {
  if (devLogsEnabled()) writeLog(LogLevel.Error, PREFIX + message, frameLocation(new Error().stack, 1));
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
