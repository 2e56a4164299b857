import { invoke, listen } from "../../bridge";
import type { Identity } from "../apiKey";
import { failureText, logWarn } from "../log";
import { BACKEND_CHANGED, NO_IDENTITY, type Backend } from "./types";

/** The local store behind `backend_query` and `backend_mutation`. */
export function localBackend(identity: Identity | null): Backend {
  const account = identity ? { identityKey: identity.identityKey, email: identity.email } : null;
  return {
    watch<T>(name: Parameters<Backend["watch"]>[0], onResult: (result: T) => void) {
      if (!account) return () => {};
      let stopped = false;
      let latest = 0;
      // Only the newest answer is delivered, so a slow early one never
      // overwrites the state after a later change.
      const run = () => {
        const ticket = ++latest;
        invoke<T>("backend_query", { name, args: account }).then(
          (result) => {
            if (!stopped && ticket === latest) onResult(result);
          },
          (error: unknown) => {
            if (!stopped && ticket === latest) logWarn(`Backend query ${name} failed: ${failureText(error, "unknown error")}`);
          },
        );
      };
      const unlisten = listen(BACKEND_CHANGED, run);
      run();
      return () => {
        stopped = true;
        unlisten();
      };
    },
    async mutate(name, args = {}) {
      if (!account) throw NO_IDENTITY;
      await invoke("backend_mutation", { name, args: { ...args, ...account } });
    },
  };
}
