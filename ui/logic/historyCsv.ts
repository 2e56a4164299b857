// A startup's history as a CSV file (RFC 4180): one header row, then one row
// per report, numbers as plain decimals and the time in UTC.

import type { Snapshot } from "./history";

export const HISTORY_CSV_HEADER = ["recorded_at_utc", "slug", "mrr", "last_30_days", "all_time_revenue", "customers", "growth_30d_percent"];

/** The save dialog's suggested name. */
export function historyFileName(slug: string): string {
  return `vantly-${slug.replace(/[\/\\\0]/g, "-")}-history.csv`;
}

function field(value: string | number | null): string {
  if (value === null) return "";
  const text = String(value);
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export function historyCsv(slug: string, snapshots: readonly Snapshot[]): string {
  const rows = snapshots.map((snapshot) => [
    new Date(snapshot.recordedAt).toISOString(),
    slug,
    snapshot.mrr,
    snapshot.last30d,
    snapshot.totalRevenue,
    snapshot.customers,
    snapshot.growth30d,
  ]);
  return [HISTORY_CSV_HEADER, ...rows].map((row) => row.map(field).join(",")).join("\r\n") + "\r\n";
}

export const HistoryExportText = {
  saved: "History exported",
  failed: "Export failed",
} as const;

export interface HistoryExportServices {
  saveDialog(options: { defaultPath: string; filters: { name: string; extensions: string[] }[] }): Promise<string | null>;
  writeFile(path: string, text: string): Promise<void>;
  showToast(message: string, type?: "success" | "error"): void;
  logError(message: string): void;
}

/** Asks where to save and writes the CSV there; cancelling says nothing. */
export async function exportHistory(slug: string, snapshots: readonly Snapshot[], services: HistoryExportServices): Promise<void> {
  try {
    const path = await services.saveDialog({ defaultPath: historyFileName(slug), filters: [{ name: "CSV", extensions: ["csv"] }] });
    if (!path) return;
    await services.writeFile(path, historyCsv(slug, snapshots));
    services.showToast(HistoryExportText.saved);
  } catch (error) {
    const message = typeof error === "string" ? error : error instanceof Error ? error.message : "";
    services.logError(`History export failed for ${slug}: ${message || "unknown error"}`);
    services.showToast(message || HistoryExportText.failed, "error");
  }
}
