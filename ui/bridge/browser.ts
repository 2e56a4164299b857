import { base64ToBytes, bytesToBase64 } from "./base64";
import { buildConfig } from "../config";
import { platformTexts } from "../platform";
import type { EventSink, Transport } from "./transport";

// The in-page stand-in for the native side, used in development and browser
// tests, when the page runs without the host. Program commands are answered
// from fakes kept in local storage, HTTP is the page's own fetch, events
// cross pages through a BroadcastChannel, and what only the native side
// could do (dialogs, files, the updater) is driven from `window.__vantlyTest`.

export type BrowserCommand = (args: Record<string, unknown>) => unknown;

export interface TestUpdate {
  version: string;
  currentVersion?: string;
  date?: string | null;
  body?: string | null;
  /** Total length sent with "Started"; null for an unknown length. */
  contentLength?: number | null;
  /** Chunk lengths sent as "Progress" events. */
  chunks?: number[];
}

/** Hooks a test (or a developer) sets before or after the page loads. */
export interface VantlyTestHooks {
  /** What the save dialog answers; absent or null means cancelled. */
  savePath?: string | null;
  /** Commands that should fail, with their error text. */
  failures?: Record<string, string>;
  /** Extra or replaced program commands. */
  commands?: Record<string, BrowserCommand>;
  identity?: { identityKey: string; email: string };
  update?: TestUpdate | null;
  autostart?: boolean;
  systemVersion?: string;
  /** What the stand-in saw, for assertions. */
  invocations: { cmd: string; args: Record<string, unknown> }[];
  files: Record<string, string>;
  opened: string[];
  logs: { level: number; message: string; location?: string }[];
  windows: Record<string, { visible: boolean }>;
  exitCode?: number;
  restarted?: boolean;
}

declare global {
  interface Window {
    __vantlyTest?: Partial<VantlyTestHooks>;
  }
}

const KEYCHAIN_KEY = "__vantly_fake_keychain";
const IDENTITY_KEY = "__vantly_fake_identity";
const CHANNEL = "vantly-events";
const KEY_ACCOUNT = "revlyst_api_key";

const extraCommands = new Map<string, BrowserCommand>();

/** Adds a program command to the stand-in (for example a local backend fake). */
export function registerBrowserCommand(name: string, command: BrowserCommand): void {
  extraCommands.set(name, command);
}

function hooks(): VantlyTestHooks {
  const existing = (window.__vantlyTest ??= {});
  existing.invocations ??= [];
  existing.files ??= {};
  existing.opened ??= [];
  existing.logs ??= [];
  existing.windows ??= {};
  return existing as VantlyTestHooks;
}

function keyAccount(scope: unknown): string {
  const trimmed = typeof scope === "string" ? scope.trim() : "";
  return trimmed ? `${KEY_ACCOUNT}::${trimmed}` : KEY_ACCOUNT;
}

function keychain(): Record<string, string> {
  try {
    return JSON.parse(localStorage.getItem(KEYCHAIN_KEY) ?? "{}") ?? {};
  } catch {
    return {};
  }
}

function saveKeychain(entries: Record<string, string>): void {
  localStorage.setItem(KEYCHAIN_KEY, JSON.stringify(entries));
}

function requireString(cmd: string, args: Record<string, unknown>, name: string): string {
  const value = args[name];
  if (typeof value !== "string") {
    throw `invalid args \`${name}\` for command \`${cmd}\`: command ${cmd} missing required key ${name}`;
  }
  return value;
}

function randomIdentityKey(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(32));
  return bytesToBase64(bytes).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function identity(): { identityKey: string; email: string } {
  const set = hooks().identity;
  if (set) return set;
  let stored = localStorage.getItem(IDENTITY_KEY);
  if (!stored) {
    stored = JSON.stringify({ identityKey: randomIdentityKey(), email: "developer@localhost" });
    localStorage.setItem(IDENTITY_KEY, stored);
  }
  return JSON.parse(stored);
}

function windowLabel(): string {
  return new URLSearchParams(window.location.search).get("window") || "main";
}

async function browserFetch(args: Record<string, unknown>): Promise<unknown> {
  const body = typeof args.bodyBase64 === "string" ? base64ToBytes(args.bodyBase64) : undefined;
  let response: Response;
  try {
    response = await fetch(String(args.url), {
      method: typeof args.method === "string" ? args.method : "GET",
      headers: (args.headers as [string, string][] | undefined) ?? [],
      body: body as BodyInit | undefined,
    });
  } catch (error) {
    throw error instanceof Error ? error.message : String(error);
  }
  const bytes = new Uint8Array(await response.arrayBuffer());
  return {
    status: response.status,
    statusText: response.statusText,
    url: response.url || String(args.url),
    headers: [...response.headers.entries()],
    bodyBase64: bytesToBase64(bytes),
  };
}

/** The transport used when the page runs without the native host. */
export function browserTransport(): Transport {
  const label = windowLabel();
  let sink: EventSink = () => {};
  const channel = typeof BroadcastChannel === "function" ? new BroadcastChannel(CHANNEL) : null;
  const offers = new Map<number, TestUpdate>();
  let nextRid = 1;

  // Events arrive after the sender's call has returned, as with the host.
  const deliverLater = (event: string, payload: unknown, source: string) =>
    setTimeout(() => sink(event, payload, source), 0);

  function send(event: string, payload: unknown, target?: string): void {
    if (!target || target === label) deliverLater(event, payload, label);
    channel?.postMessage({ event, payload, source: label, target });
  }

  const onMessage = (message: MessageEvent) => {
    const { event, payload, source, target } = message.data ?? {};
    if (!target || target === label) sink(event, payload, source);
  };
  const onFocus = () => sink("window-focus", { focused: true }, label);
  const onBlur = () => sink("window-focus", { focused: false }, label);

  function setVisible(visible: boolean): void {
    hooks().windows[label] = { visible };
  }

  async function download(rid: number): Promise<void> {
    const offer = offers.get(rid);
    if (!offer) throw "update not found";
    sink("updater-download", { event: "Started", data: { contentLength: offer.contentLength ?? null } }, label);
    for (const chunkLength of offer.chunks ?? []) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      sink("updater-download", { event: "Progress", data: { chunkLength } }, label);
    }
    sink("updater-download", { event: "Finished" }, label);
  }

  const commands: Record<string, BrowserCommand> = {
    load_secure_api_key: (args) => {
      const value = keychain()[keyAccount(args.scope)];
      return value && value.trim() ? value.trim() : null;
    },
    store_secure_api_key: (args) => {
      const apiKey = requireString("store_secure_api_key", args, "apiKey");
      const entries = keychain();
      entries[keyAccount(args.scope)] = apiKey;
      saveKeychain(entries);
      return null;
    },
    clear_secure_api_key: (args) => {
      const entries = keychain();
      delete entries[keyAccount(args.scope)];
      saveKeychain(entries);
      return null;
    },
    get_log_dir: () => "/tmp/vantly-browser-logs",
    export_logs: () => {
      const path = hooks().savePath;
      if (!path) throw "Export cancelled";
      hooks().files[path] = bytesToBase64(new TextEncoder().encode("\n=== Vantly.log ===\n"));
      return "Logs exported successfully";
    },
    // The native query answers the system's own name, else the platform's.
    get_macos_version: () => hooks().systemVersion ?? platformTexts.systemName,
    play_system_sound: () => null,
    open_preferences: () => null,
    quit_app: () => {
      hooks().exitCode = 0;
      return null;
    },
    get_identity: () => identity(),

    "plugin:app|version": () => buildConfig.version,
    "plugin:app|name": () => buildConfig.productName,
    "plugin:app|identifier": () => buildConfig.identifier,
    "plugin:event|emit": (args) => {
      send(requireString("plugin:event|emit", args, "event"), args.payload ?? null);
      return null;
    },
    "plugin:event|emit_to": (args) => {
      const target = requireString("plugin:event|emit_to", args, "target");
      send(requireString("plugin:event|emit_to", args, "event"), args.payload ?? null, target);
      return null;
    },
    "plugin:window|show": () => (setVisible(true), null),
    "plugin:window|hide": () => (setVisible(false), null),
    "plugin:window|set_focus": () => (window.focus(), null),
    "plugin:window|start_dragging": () => null,
    "plugin:window|close": () => (setVisible(false), null),
    "plugin:window|is_visible": () => hooks().windows[label]?.visible ?? true,
    "plugin:window|is_focused": () => document.hasFocus(),
    "plugin:window|outer_size": () => ({ width: window.outerWidth, height: window.outerHeight }),
    "plugin:window|inner_size": () => ({ width: window.innerWidth, height: window.innerHeight }),
    "plugin:window|scale_factor": () => window.devicePixelRatio,
    "plugin:http|fetch": browserFetch,
    "plugin:dialog|save": () => hooks().savePath ?? null,
    "plugin:fs|write_file": (args) => {
      hooks().files[requireString("plugin:fs|write_file", args, "path")] = String(args.dataBase64 ?? "");
      return null;
    },
    "plugin:opener|open_url": (args) => {
      hooks().opened.push(requireString("plugin:opener|open_url", args, "url"));
      return null;
    },
    "plugin:process|exit": (args) => {
      hooks().exitCode = typeof args.code === "number" ? args.code : 0;
      return null;
    },
    "plugin:process|restart": () => {
      hooks().restarted = true;
      return null;
    },
    "plugin:log|log": (args) => {
      const record = { level: Number(args.level), message: String(args.message), location: args.location as string | undefined };
      hooks().logs.push(record);
      console.debug(`[webview${record.location ? `:${record.location}` : ""}] ${record.message}`);
      return null;
    },
    "plugin:autostart|enable": () => ((hooks().autostart = true), null),
    "plugin:autostart|disable": () => ((hooks().autostart = false), null),
    "plugin:autostart|is_enabled": () => hooks().autostart ?? false,
    "plugin:updater|check": () => {
      const offer = hooks().update;
      if (!offer) return null;
      const rid = nextRid++;
      offers.set(rid, offer);
      return {
        rid,
        currentVersion: offer.currentVersion ?? buildConfig.version,
        version: offer.version,
        date: offer.date ?? null,
        body: offer.body ?? null,
        rawJson: { version: offer.version, notes: offer.body ?? "" },
      };
    },
    "plugin:updater|download": (args) => download(Number(args.rid)),
    "plugin:updater|install": () => null,
    "plugin:updater|download_and_install": (args) => download(Number(args.rid)),
  };

  return {
    label,
    async invoke(cmd, args) {
      const given = args ?? {};
      const test = hooks();
      test.invocations.push({ cmd, args: given });
      const failure = test.failures?.[cmd];
      if (failure !== undefined) throw failure;
      const command = test.commands?.[cmd] ?? extraCommands.get(cmd) ?? commands[cmd];
      if (!command) throw `command ${cmd} not found`;
      try {
        const result = await command(given);
        return result === undefined ? null : result;
      } catch (error) {
        // The host rejects with bare text; keep the stand-in's failures alike.
        throw error instanceof Error ? error.message : error;
      }
    },
    connect(next) {
      sink = next;
      channel?.addEventListener("message", onMessage);
      window.addEventListener("focus", onFocus);
      window.addEventListener("blur", onBlur);
    },
    disconnect() {
      sink = () => {};
      channel?.close();
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
    },
  };
}
