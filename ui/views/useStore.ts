import { useEffect, useState } from "preact/hooks";
import type { Store } from "../logic/store";

/** The store's current state; the component redraws on every change. */
export function useStore<T extends object>(store: Store<T>): T {
  const [state, setState] = useState(store.get());
  useEffect(() => {
    setState(store.get());
    return store.subscribe(setState);
  }, [store]);
  return state;
}
