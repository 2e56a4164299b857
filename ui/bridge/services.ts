import { bytesToBase64, utf8Bytes } from "./base64";
import { invoke, listen, transport, type Unlisten } from "./core";

export interface FileFilter {
  name: string;
  extensions: string[];
}

export const dialog = {
  /** Asks the user where to save; the chosen path, or null when cancelled. */
  save(options: { title?: string; defaultPath?: string; filters?: FileFilter[] } = {}): Promise<string | null> {
    return invoke<string | null>("plugin:dialog|save", { ...options });
  },
};

export const fs = {
  /** Writes the whole file at `path`, replacing what was there. */
  async writeFile(path: string, data: Uint8Array | string): Promise<void> {
    const bytes = typeof data === "string" ? utf8Bytes(data) : data;
    await invoke("plugin:fs|write_file", { path, dataBase64: bytesToBase64(bytes) });
  },
};

export const opener = {
  /** Opens a link with the system's default handler. */
  async open(url: string): Promise<void> {
    await invoke("plugin:opener|open_url", { url });
  },
};

export const process = {
  /** Ends the app. */
  async exit(code = 0): Promise<void> {
    await invoke("plugin:process|exit", { code });
  },
  /** Starts the app again, ending this run. */
  async relaunch(): Promise<void> {
    await invoke("plugin:process|restart");
  },
};

export const app = {
  getVersion: () => invoke<string>("plugin:app|version"),
  getName: () => invoke<string>("plugin:app|name"),
  getIdentifier: () => invoke<string>("plugin:app|identifier"),
};

export const autostart = {
  async enable(): Promise<void> {
    await invoke("plugin:autostart|enable");
  },
  async disable(): Promise<void> {
    await invoke("plugin:autostart|disable");
  },
  isEnabled: () => invoke<boolean>("plugin:autostart|is_enabled"),
};

/** Operations on the window this page runs in. */
export const appWindow = {
  get label(): string {
    return transport().label;
  },
  async hide(): Promise<void> {
    await invoke("plugin:window|hide");
  },
  async show(): Promise<void> {
    await invoke("plugin:window|show");
  },
  async setFocus(): Promise<void> {
    await invoke("plugin:window|set_focus");
  },
  async startDragging(): Promise<void> {
    await invoke("plugin:window|start_dragging");
  },
  isVisible: () => invoke<boolean>("plugin:window|is_visible"),
  isFocused: () => invoke<boolean>("plugin:window|is_focused"),
  /** Calls `handler` each time this window gains or loses focus; the popover's
   * events also number the show they happen in. */
  onFocusChanged(handler: (focused: boolean, shown?: number) => void): Unlisten {
    return listen<{ focused: boolean; shown?: number }>("window-focus", (payload) =>
      handler(Boolean(payload?.focused), typeof payload?.shown === "number" ? payload.shown : undefined),
    );
  },
};
