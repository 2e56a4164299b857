import { invoke, listen } from "../../bridge";
import type { Identity } from "../apiKey";
import { failureText, logWarn } from "../log";
import { BACKEND_CHANGED, NO_IDENTITY, type Backend } from "./types";

/**
 * How long the changes must pause before a watched query is asked again. A
 * refresh reports every startup in turn, each report a change; asking once
 * per change kept the pages re-reading and redrawing every card for longer
 * than a minute's refresh lasts once the list held a few hundred startups.
 */
export const CHANGE_SETTLE_MS = 100;

/** The local store behind `backend_query` and `backend_mutation`. */
export function localBackend(identity: Identity | null): Backend {
  const account = identity ? { identityKey: identity.identityKey, email: identity.email } : null;
  return {
    watch<T>(name: Parameters<Backend["watch"]>[0], onResult: (result: T) => void, args: Record<string, unknown> = {}) {
      if (!account) return () => {};
      let stopped = false;
      let latest = 0;
      // Only the newest answer is delivered, so a slow early one never
      // overwrites the state after a later change.
      const run = () => {
        const ticket = ++latest;
        invoke<T>("backend_query", { name, args: { ...args, ...account } }).then(
          (result) => {
            if (!stopped && ticket === latest) onResult(result);
          },
          (error: unknown) => {
            if (!stopped && ticket === latest) logWarn(`Backend query ${name} failed: ${failureText(error, "unknown error")}`);
          },
        );
      };
      let settle: ReturnType<typeof setTimeout> | undefined;
      const unlisten = listen(BACKEND_CHANGED, () => {
        clearTimeout(settle);
        settle = setTimeout(run, CHANGE_SETTLE_MS);
      });
      run();
      return () => {
        stopped = true;
        clearTimeout(settle);
        unlisten();
      };
    },
    async query<T>(name: Parameters<Backend["query"]>[0], args: Record<string, unknown> = {}) {
      if (!account) throw NO_IDENTITY;
      return invoke<T>("backend_query", { name, args: { ...args, ...account } });
    },
    async mutate(name, args = {}) {
      if (!account) throw NO_IDENTITY;
      await invoke("backend_mutation", { name, args: { ...args, ...account } });
    },
  };
}
