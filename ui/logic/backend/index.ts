// One backend interface for the goals, streaks and the settings backup: a
// Convex deployment when the build names one, else the local store.
import { buildConfig } from "../../config";
import type { Identity } from "../apiKey";
import { convexBackend } from "./convex";
import { localBackend } from "./local";
import type { Backend } from "./types";

export * from "./types";
export { backendFailureText } from "./convex";

export function createBackend(identity: Identity | null, convexUrl = buildConfig.backend.convexUrl): Backend {
  return convexUrl ? convexBackend(convexUrl, identity) : localBackend(identity);
}
