// A small observable state object: views subscribe, logic sets.

export type Listener<T> = (state: T) => void;

export interface Store<T extends object> {
  get(): T;
  /** Merges the given fields into the state and tells every subscriber. */
  set(change: Partial<T> | ((state: T) => Partial<T>)): void;
  subscribe(listener: Listener<T>): () => void;
}

export function createStore<T extends object>(initial: T): Store<T> {
  let state = initial;
  const listeners = new Set<Listener<T>>();
  return {
    get: () => state,
    set(change) {
      const fields = typeof change === "function" ? change(state) : change;
      state = { ...state, ...fields };
      for (const listener of [...listeners]) listener(state);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}
