import type { ConvexClient } from "convex/browser";
import type { Identity } from "../apiKey";
import { failureText, logWarn } from "../log";
import { NO_IDENTITY, type Backend } from "./types";

// The client library loads only when a deployment is configured, so the
// default build carries none of it.
let client: Promise<ConvexClient> | null = null;

function connect(url: string): Promise<ConvexClient> {
  client ??= import("convex/browser").then(({ ConvexClient }) => new ConvexClient(url));
  return client;
}

// "goals.getGoals" → the function path "goals:getGoals".
async function reference(name: string) {
  const { makeFunctionReference } = await import("convex/server");
  const dot = name.lastIndexOf(".");
  return makeFunctionReference<"query" | "mutation">(`${name.slice(0, dot)}:${name.slice(dot + 1)}`);
}

/** The text a backend failure carries: a ConvexError's own data when it is text. */
export function backendFailureText(error: unknown): string {
  if (error && typeof error === "object" && "data" in error && typeof error.data === "string") return error.data;
  return failureText(error, "");
}

/** One client per page, shared by every query and mutation of the page. */
export function convexBackend(url: string, identity: Identity | null): Backend {
  const account = identity ? { identityKey: identity.identityKey, email: identity.email } : null;
  return {
    watch<T>(name: Parameters<Backend["watch"]>[0], onResult: (result: T) => void, args: Record<string, unknown> = {}) {
      // A skipped query is simply not subscribed.
      if (!account) return () => {};
      let stopped = false;
      let unsubscribe: (() => void) | null = null;
      void Promise.all([connect(url), reference(name)]).then(([convex, ref]) => {
        if (stopped) return;
        unsubscribe = convex.onUpdate(ref as never, { ...args, ...account } as never, (result: unknown) => onResult(result as T), (error) =>
          logWarn(`Backend query ${name} failed: ${backendFailureText(error) || "unknown error"}`),
        );
      });
      return () => {
        stopped = true;
        unsubscribe?.();
      };
    },
    async query<T>(name: Parameters<Backend["query"]>[0], args: Record<string, unknown> = {}) {
      if (!account) throw NO_IDENTITY;
      const [convex, ref] = await Promise.all([connect(url), reference(name)]);
      try {
        return (await convex.query(ref as never, { ...args, ...account } as never)) as T;
      } catch (error) {
        throw backendFailureText(error) || error;
      }
    },
    async mutate(name, args = {}) {
      if (!account) throw NO_IDENTITY;
      const [convex, ref] = await Promise.all([connect(url), reference(name)]);
      try {
        await convex.mutation(ref as never, { ...args, ...account } as never);
      } catch (error) {
        throw backendFailureText(error) || error;
      }
    },
  };
}
