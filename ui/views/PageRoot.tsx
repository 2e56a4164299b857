import { useEffect } from "preact/hooks";
import { appWindow } from "../bridge";

// The popover hides itself this long after losing focus, so a click on the
// status item that caused the loss is not undone by the item's own toggle.
const POPOVER_HIDE_DELAY_MS = 16;

type PopoverHooks = {
  __vantlyPreparePopoverOpen?: () => void;
  __vantlyPlayPopoverOpen?: () => void;
};

function windowLabel(): string {
  try {
    return appWindow.label || "main";
  } catch {
    return "main";
  }
}

// Both windows load this page; the window's label picks what it shows.
export function PageRoot() {
  const label = windowLabel();

  useEffect(() => {
    if (label !== "main") return;
    const hooks = window as unknown as PopoverHooks;
    const pose = (state: string) => () => {
      document.documentElement.dataset.popover = state;
    };
    hooks.__vantlyPreparePopoverOpen = pose("prepared");
    hooks.__vantlyPlayPopoverOpen = pose("open");
    let hideTimer: ReturnType<typeof setTimeout> | undefined;
    const stop = appWindow.onFocusChanged((focused) => {
      clearTimeout(hideTimer);
      if (focused) {
        hooks.__vantlyPlayPopoverOpen?.();
        return;
      }
      hideTimer = setTimeout(() => {
        hooks.__vantlyPreparePopoverOpen?.();
        appWindow.hide().catch(() => {});
      }, POPOVER_HIDE_DELAY_MS);
    });
    return () => {
      clearTimeout(hideTimer);
      stop();
      delete hooks.__vantlyPreparePopoverOpen;
      delete hooks.__vantlyPlayPopoverOpen;
    };
  }, [label]);

  return (
    <div class="app-window" data-window={label}>
      {label === "preferences" ? "Preferences" : "Vantly"}
    </div>
  );
}
