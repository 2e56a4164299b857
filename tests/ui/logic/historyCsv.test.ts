import { describe, expect, it, vi } from "vitest";
import type { Snapshot } from "../../../ui/logic/history";
import { exportHistory, HISTORY_CSV_HEADER, historyCsv, historyFileName } from "../../../ui/logic/historyCsv";

/** RFC 4180 as a spreadsheet reads it: quoted fields, doubled quotes, CRLF rows. */
function parseCsv(text: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let field = "";
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') (field += '"'), i++;
      else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ",") row.push(field), (field = "");
    else if (c === "\r" && text[i + 1] === "\n") {
      row.push(field), rows.push(row), (row = []), (field = ""), i++;
    } else field += c;
  }
  expect(field === "" && row.length === 0, "the file ends with a complete row").toBe(true);
  return rows;
}

const SNAPSHOTS: Snapshot[] = [
  { recordedAt: Date.UTC(2026, 2, 1, 12), mrr: 1000, customers: 10, last30d: null, totalRevenue: null, growth30d: null },
  { recordedAt: Date.UTC(2026, 2, 2, 12, 30, 5), mrr: 1234.5, customers: 11, last30d: 900, totalRevenue: 20000, growth30d: -2.5 },
  { recordedAt: Date.UTC(2026, 2, 3, 0, 0, 0, 7), mrr: 0, customers: 0, last30d: 0, totalRevenue: 1e6, growth30d: 0 },
];

describe("the history CSV", () => {
  it("reads back as a header and one row per snapshot, unformatted, times in UTC", () => {
    const rows = parseCsv(historyCsv("acme", SNAPSHOTS));
    expect(rows).toEqual([
      HISTORY_CSV_HEADER,
      ["2026-03-01T12:00:00.000Z", "acme", "1000", "", "", "10", ""],
      ["2026-03-02T12:30:05.000Z", "acme", "1234.5", "900", "20000", "11", "-2.5"],
      ["2026-03-03T00:00:00.007Z", "acme", "0", "0", "1000000", "0", "0"],
    ]);
    expect(HISTORY_CSV_HEADER).toEqual(["recorded_at_utc", "slug", "mrr", "last_30_days", "all_time_revenue", "customers", "growth_30d_percent"]);
  });

  it("quotes a slug that holds a comma, a quote or a line break", () => {
    const slug = 'odd,"slug"\nname';
    const rows = parseCsv(historyCsv(slug, SNAPSHOTS.slice(0, 1)));
    expect(rows[1][1]).toBe(slug);
    expect(rows[1]).toHaveLength(7);
  });

  it("is only the header without snapshots", () => {
    expect(parseCsv(historyCsv("acme", []))).toEqual([HISTORY_CSV_HEADER]);
  });

  it.each([
    ["acme", "vantly-acme-history.csv"],
    ["a/b", "vantly-a-b-history.csv"],
  ])("%s is suggested as %s", (slug, name) => {
    expect(historyFileName(slug)).toBe(name);
  });
});

describe("exporting through the save dialog", () => {
  function services(path: string | null, write: () => Promise<void> = async () => {}) {
    return {
      saveDialog: vi.fn(async () => path),
      writeFile: vi.fn(write),
      showToast: vi.fn(),
      logError: vi.fn(),
    };
  }

  it("writes the CSV where the user chose and says so", async () => {
    const s = services("/home/me/acme.csv");
    await exportHistory("acme", SNAPSHOTS, s);
    expect(s.saveDialog).toHaveBeenCalledWith({ defaultPath: "vantly-acme-history.csv", filters: [{ name: "CSV", extensions: ["csv"] }] });
    expect(s.writeFile).toHaveBeenCalledWith("/home/me/acme.csv", historyCsv("acme", SNAPSHOTS));
    expect(s.showToast).toHaveBeenCalledWith("History exported");
  });

  it("does nothing when the dialog is cancelled", async () => {
    const s = services(null);
    await exportHistory("acme", SNAPSHOTS, s);
    expect(s.writeFile).not.toHaveBeenCalled();
    expect(s.showToast).not.toHaveBeenCalled();
  });

  it.each([
    ["Permission denied", "Permission denied"],
    ["", "Export failed"],
  ])("a write failing with %j shows %s as an error", async (failure, toast) => {
    const s = services("/root/x.csv", () => Promise.reject(failure));
    await exportHistory("acme", SNAPSHOTS, s);
    expect(s.showToast).toHaveBeenCalledWith(toast, "error");
    expect(s.logError).toHaveBeenCalledTimes(1);
  });
});
