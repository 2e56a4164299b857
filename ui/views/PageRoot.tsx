// Both windows load this page; the window's label picks what it shows, once
// the account identity has been read.

import { useEffect, useState } from "preact/hooks";
import { appWindow, invoke } from "../bridge";
import type { Identity } from "../logic/apiKey";
import { createBackend, type Backend } from "../logic/backend";
import { PopoverPage } from "./PopoverPage";

type PageProps = { identity: Identity | null; backend: Backend };
type Page = (props: PageProps) => preact.JSX.Element | null;

const POPOVER_LABEL = "main";

function windowLabel(): string {
  try {
    return appWindow.label || POPOVER_LABEL;
  } catch {
    return POPOVER_LABEL;
  }
}

/**
 * The window's page component. Preferences comes as a chunk of its own, so
 * the popover, which is loaded all day, never parses or keeps its code.
 */
function loadPage(label: string): Promise<Page> {
  if (label === POPOVER_LABEL) return Promise.resolve(PopoverPage as Page);
  return import("./PreferencesPage").then((module) => module.PreferencesPage as Page);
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
export function followPageVisibility(): () => void {
  const apply = () => document.documentElement.classList.toggle("page-hidden", document.visibilityState === "hidden");
  apply();
  document.addEventListener("visibilitychange", apply);
  return () => document.removeEventListener("visibilitychange", apply);
}

export function PageRoot() {
  const [label] = useState(windowLabel);
  // The page's one backend client, made once the identity is known.
  const [account, setAccount] = useState<(PageProps & { Page: Page }) | null>(null);
  useEffect(() => {
    let live = true;
    Promise.all([readIdentity(), loadPage(label)]).then(
      ([identity, Page]) => live && setAccount({ identity, backend: createBackend(identity), Page }),
    );
    const stop = followPageVisibility();
    return () => {
      live = false;
      stop();
    };
  }, []);
  if (!account) return <div class="app-window app-window-placeholder" />;
  const { Page, ...props } = account;
  return <Page {...props} />;
}
