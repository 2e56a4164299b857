// Both windows load this page; the window's label picks what it shows, once
// the account identity has been read.

import { useEffect, useState } from "preact/hooks";
import { appWindow, invoke } from "../bridge";
import type { Identity } from "../logic/apiKey";
import { PopoverPage } from "./PopoverPage";
import { PreferencesPage } from "./PreferencesPage";

const POPOVER_LABEL = "main";

function windowLabel(): string {
  try {
    return appWindow.label || POPOVER_LABEL;
  } catch {
    return POPOVER_LABEL;
  }
}

/** The identity both pages share, or null when the host has none. */
async function readIdentity(): Promise<Identity | null> {
  try {
    const identity = await invoke<Identity | null>("get_identity");
    return identity && identity.identityKey && identity.email ? identity : null;
  } catch {
    return null;
  }
}

// Spinners and pulses stop while the window is hidden.
function followPageVisibility(): () => void {
  const apply = () => document.documentElement.classList.toggle("page-hidden", document.visibilityState === "hidden");
  apply();
  document.addEventListener("visibilitychange", apply);
  return () => document.removeEventListener("visibilitychange", apply);
}

export function PageRoot() {
  const [label] = useState(windowLabel);
  const [identity, setIdentity] = useState<Identity | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    readIdentity().then((read) => live && setIdentity(read));
    const stop = followPageVisibility();
    return () => {
      live = false;
      stop();
    };
  }, []);
  if (identity === undefined) return <div class="app-window app-window-placeholder" />;
  return label === POPOVER_LABEL ? <PopoverPage identity={identity} /> : <PreferencesPage identity={identity} />;
}
