import { cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DAY_MS, type HistoryRange, type Snapshot } from "../../../ui/logic/history";
import { chartGeometry, HistoryChart, moneyTicks, niceStep, readoutText } from "../../../ui/views/HistoryChart";

afterEach(cleanup);

const NOW = Date.UTC(2026, 5, 30, 12);

function snap(daysAgo: number, mrr: number): Snapshot {
  return { recordedAt: NOW - daysAgo * DAY_MS, mrr, customers: 1, last30d: null, totalRevenue: null, growth30d: null };
}

// Reports 200, 60, 20 and 3 days back and one now.
const HISTORY = [snap(200, 1000), snap(60, 4000), snap(20, 9000), snap(3, 12000), snap(0, 12500)];

function chart(snapshots: Snapshot[] | null, range: HistoryRange = "All") {
  const onRange = vi.fn();
  const onExport = vi.fn();
  const view = render(<HistoryChart snapshots={snapshots} range={range} now={NOW} onRange={onRange} onExport={onExport} />);
  return { ...view, onRange, onExport };
}

describe("ranges", () => {
  it.each<[HistoryRange, number]>([
    ["7D", 2],
    ["30D", 3],
    ["90D", 4],
    ["1Y", 5],
    ["All", 5],
  ])("%s draws the %s reports inside it", (range, count) => {
    const { container } = chart(HISTORY, range);
    expect(container.querySelector(".history-range-btn.active")!.textContent).toBe(range);
    const line = container.querySelector(".history-line")!.getAttribute("d")!;
    expect(line.split(/[ML]/).filter(Boolean)).toHaveLength(count);
  });

  it("offers the five ranges in order and reports the one clicked", () => {
    const { container, onRange } = chart(HISTORY, "30D");
    const buttons = [...container.querySelectorAll(".history-range-btn")];
    expect(buttons.map((b) => b.textContent)).toEqual(["7D", "30D", "90D", "1Y", "All"]);
    fireEvent.click(buttons[3]);
    expect(onRange).toHaveBeenCalledWith("1Y");
  });
});

describe("the empty state", () => {
  it.each<[string, Snapshot[] | null, HistoryRange, string | null]>([
    ["no snapshots", [], "All", "History starts with your first refresh."],
    ["one snapshot", [snap(0, 5)], "All", "History starts with your first refresh."],
    ["two snapshots", [snap(1, 5), snap(0, 6)], "All", null],
    ["history, but none in the range", [snap(200, 5), snap(100, 6)], "7D", "No reports in this range yet."],
    ["still reading", null, "All", null],
  ])("%s", (_, snapshots, range, text) => {
    const { container } = chart(snapshots, range);
    expect(container.querySelector(".history-empty")?.textContent ?? null).toBe(text);
    expect(container.querySelector("svg") !== null).toBe(text === null && snapshots !== null);
  });

  it("exports only when there is something to export", () => {
    expect(chart([]).container.querySelector<HTMLButtonElement>(".history-export-btn")!.disabled).toBe(true);
    cleanup();
    const { container, onExport } = chart(HISTORY);
    const button = container.querySelector<HTMLButtonElement>(".history-export-btn")!;
    expect(button.textContent).toBe("Export CSV");
    fireEvent.click(button);
    expect(onExport).toHaveBeenCalledTimes(1);
  });
});

describe("axes and read-out", () => {
  it.each([
    [[1000, 12500], [0, 5000, 10000, 15000]],
    [[950, 1010], [940, 960, 980, 1000, 1020]],
    [[100, 100], [90, 100, 110]],
    [[0, 2_400_000], [0, 1_000_000, 2_000_000, 3_000_000]],
  ])("values %j get the ticks %j", (values, ticks) => {
    expect(moneyTicks(values)).toEqual(ticks);
  });

  it.each([
    [11500, 5000],
    [60, 20],
    [3, 1],
    [7.5, 2.5],
  ])("a span of %s is cut in steps of %s", (span, step) => {
    expect(niceStep(span)).toBe(step);
  });

  it.each<[HistoryRange, string[], string]>([
    ["All", ["$0", "$5.0k", "$10.0k", "$15.0k"], "Jun 30"],
    ["30D", ["$8.0k", "$10.0k", "$12.0k", "$14.0k"], "Jun 30"],
    ["1Y", ["$0", "$5.0k", "$10.0k", "$15.0k"], "Jun 2026"],
  ])("%s labels the side in the money format and the foot with dates", (range, side, lastDate) => {
    const { container } = chart(HISTORY, range);
    expect([...container.querySelectorAll(".history-y-tick text")].map((t) => t.textContent)).toEqual(side);
    const foot = [...container.querySelectorAll(".history-x-tick")].map((t) => t.textContent);
    expect(foot).toHaveLength(3);
    expect(foot[2]).toBe(lastDate);
  });

  it("reads out the report nearest the pointer", () => {
    const { container } = chart(HISTORY, "All");
    const svg = container.querySelector("svg")!;
    const geometry = chartGeometry(HISTORY, "All", NOW, 560);
    svg.getBoundingClientRect = () => ({ left: 0, top: 0, width: 560, height: 180, right: 560, bottom: 180, x: 0, y: 0, toJSON() {} });
    fireEvent.mouseMove(svg, { clientX: geometry.points[1].x + 3, clientY: 50 });
    expect(container.querySelector(".history-readout")!.textContent).toBe(readoutText(HISTORY[1]));
    expect(readoutText(HISTORY[1])).toMatch(/^May 1, 2026, .* · \$4,000$/);
    expect(container.querySelector(".history-hover circle")).not.toBeNull();
    fireEvent.mouseLeave(svg);
    expect(container.querySelector(".history-readout")).toBeNull();
  });
});
