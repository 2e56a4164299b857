import { invoke, listen } from "./core";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

interface WireUpdate {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

/** An update the host offered; its download and install run in the host. */
export class Update {
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | null;
  readonly body: string | null;
  readonly rawJson: unknown;
  private readonly rid: number;

  constructor(wire: WireUpdate) {
    this.rid = wire.rid;
    this.currentVersion = wire.currentVersion;
    this.version = wire.version;
    this.date = wire.date ?? null;
    this.body = wire.body ?? null;
    this.rawJson = wire.rawJson;
  }

  /** Downloads and verifies the package, reporting progress to `onEvent`. */
  download(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    return this.withProgress("plugin:updater|download", onEvent);
  }

  /** Installs the downloaded package. */
  async install(): Promise<void> {
    await invoke("plugin:updater|install", { rid: this.rid });
  }

  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    return this.withProgress("plugin:updater|download_and_install", onEvent);
  }

  private async withProgress(cmd: string, onEvent?: (event: DownloadEvent) => void): Promise<void> {
    const unlisten = onEvent ? listen<DownloadEvent>("updater-download", (event) => onEvent(event)) : () => {};
    try {
      await invoke(cmd, { rid: this.rid });
    } finally {
      unlisten();
    }
  }
}

export const updater = {
  /** Asks the update endpoint for a newer version; null when there is none. */
  async check(): Promise<Update | null> {
    const wire = await invoke<WireUpdate | null>("plugin:updater|check");
    return wire ? new Update(wire) : null;
  },
};
