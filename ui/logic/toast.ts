import { createStore, type Store } from "./store";

export type ToastType = "success" | "error";

export interface Toast {
  message: string;
  type: ToastType;
  durationMs: number;
  /** Changes with every toast, so a repeated message still restarts its look. */
  id: number;
}

export const DEFAULT_TOAST_MS = 4000;

export interface Toasts {
  store: Store<{ toast: Toast | null }>;
  show(message: string, type?: ToastType, durationMs?: number): void;
  dismiss(): void;
}

/** One toast at a time: a new one replaces the shown one and restarts the timer. */
export function createToasts(): Toasts {
  const store = createStore<{ toast: Toast | null }>({ toast: null });
  let timer: ReturnType<typeof setTimeout> | undefined;
  let nextId = 1;
  const dismiss = () => {
    clearTimeout(timer);
    timer = undefined;
    store.set({ toast: null });
  };
  return {
    store,
    show(message, type = "success", durationMs = DEFAULT_TOAST_MS) {
      clearTimeout(timer);
      store.set({ toast: { message, type, durationMs, id: nextId++ } });
      timer = setTimeout(dismiss, durationMs);
    },
    dismiss,
  };
}

/** The page's toasts (the Preferences window shows them). */
export const toasts = createToasts();

export function showToast(message: string, type: ToastType = "success", durationMs = DEFAULT_TOAST_MS): void {
  toasts.show(message, type, durationMs);
}
