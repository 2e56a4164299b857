// The "MRR history" chart on a startup's page in Preferences: one line of
// MRR over the chosen range, money on the side, dates below, and a read-out
// of the report under the pointer. Plain SVG: a charting library would be
// larger than what is drawn here.

import { useEffect, useRef, useState } from "preact/hooks";
import { HISTORY_RANGES, rangeStart, snapshotsInRange, type HistoryRange, type Snapshot } from "../logic/history";
import { formatCompact, formatCurrency } from "./logic";

export const HISTORY_TEXT = {
  title: "MRR history",
  empty: "History starts with your first refresh.",
  emptyRange: "No reports in this range yet.",
  export: "Export CSV",
} as const;

const HEIGHT = 180;
const PAD = { left: 56, right: 14, top: 12, bottom: 26 };
const DEFAULT_WIDTH = 560;

/** 1, 2, 2.5 or 5 times a power of ten: the tick step for a span in about `count` steps. */
export function niceStep(span: number, count = 3): number {
  const raw = span / count;
  if (!(raw > 0)) return 1;
  const power = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 2.5, 5, 10].find((factor) => factor * power >= raw)!;
  return step * power;
}

/** The money ticks of the side axis, covering every value shown. */
export function moneyTicks(values: readonly number[]): number[] {
  let low = Math.min(...values);
  let high = Math.max(...values);
  if (low === high) {
    const pad = Math.max(1, Math.abs(low) * 0.1);
    low -= pad;
    high += pad;
  }
  const step = niceStep(high - low);
  const ticks: number[] = [];
  for (let tick = Math.floor(low / step) * step; tick < high + step; tick += step) {
    ticks.push(Math.round(tick * 1e6) / 1e6);
    if (tick >= high) break;
  }
  return ticks;
}

const dayFormat = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric" });
const monthFormat = new Intl.DateTimeFormat("en-US", { month: "short", year: "numeric" });
const readoutFormat = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric", year: "numeric", hour: "numeric", minute: "2-digit" });

/** The read-out under the pointer: "Mar 4, 2026, 2:05 PM · $12,345". */
export function readoutText(snapshot: Snapshot): string {
  return `${readoutFormat.format(new Date(snapshot.recordedAt))} · ${formatCurrency(snapshot.mrr)}`;
}

export interface ChartPoint {
  x: number;
  y: number;
  snapshot: Snapshot;
}

export interface ChartGeometry {
  points: ChartPoint[];
  yTicks: { y: number; label: string }[];
  xTicks: { x: number; label: string }[];
}

/** Where each report and each axis label goes in a chart `width` wide. */
export function chartGeometry(shown: readonly Snapshot[], range: HistoryRange, now: number, width: number): ChartGeometry {
  const first = shown[0].recordedAt;
  const last = shown[shown.length - 1].recordedAt;
  const start = range === "All" ? first : Math.min(first, rangeStart(range, now));
  const end = Math.max(last, range === "All" ? last : now);
  const ticks = moneyTicks(shown.map((snapshot) => snapshot.mrr));
  const low = ticks[0];
  const high = ticks[ticks.length - 1];
  const plotWidth = width - PAD.left - PAD.right;
  const plotHeight = HEIGHT - PAD.top - PAD.bottom;
  const xOf = (time: number) => PAD.left + (end === start ? plotWidth : ((time - start) / (end - start)) * plotWidth);
  const yOf = (mrr: number) => PAD.top + plotHeight - ((mrr - low) / (high - low)) * plotHeight;
  // One report per pixel column is all a line can show; the last one wins.
  const columns = new Map<number, ChartPoint>();
  for (const snapshot of shown) {
    const x = xOf(snapshot.recordedAt);
    columns.set(Math.round(x), { x, y: yOf(snapshot.mrr), snapshot });
  }
  const dates = end - start > 300 * 86_400_000 ? monthFormat : dayFormat;
  return {
    points: [...columns.values()],
    yTicks: ticks.map((tick) => ({ y: yOf(tick), label: formatCompact(tick) })),
    xTicks: [start, (start + end) / 2, end].map((time) => ({ x: xOf(time), label: dates.format(new Date(time)) })),
  };
}

export interface HistoryChartProps {
  /** Every report of the startup, oldest first; null until read. */
  snapshots: readonly Snapshot[] | null;
  range: HistoryRange;
  now: number;
  onRange(range: HistoryRange): void;
  onExport(): void;
}

function useWidth(element: { current: HTMLElement | null }): number {
  const [width, setWidth] = useState(DEFAULT_WIDTH);
  useEffect(() => {
    const measure = () => {
      const measured = element.current?.clientWidth ?? 0;
      if (measured > 0) setWidth(measured);
    };
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, []);
  return width;
}

export function HistoryChart({ snapshots, range, now, onRange, onExport }: HistoryChartProps) {
  const box = useRef<HTMLDivElement>(null);
  const width = useWidth(box);
  const [hover, setHover] = useState<ChartPoint | null>(null);
  const all = snapshots ?? [];
  const shown = snapshotsInRange(all, range, now);
  const geometry = shown.length >= 2 ? chartGeometry(shown, range, now, width) : null;
  const baseline = HEIGHT - PAD.bottom;
  const line = geometry?.points.map((point, index) => `${index ? "L" : "M"}${point.x.toFixed(1)},${point.y.toFixed(1)}`).join("") ?? "";
  const area = geometry ? `${line}L${geometry.points[geometry.points.length - 1].x.toFixed(1)},${baseline}L${geometry.points[0].x.toFixed(1)},${baseline}Z` : "";

  const pointAt = (event: MouseEvent) => {
    if (!geometry) return;
    const rect = (event.currentTarget as SVGSVGElement).getBoundingClientRect();
    const x = rect.width > 0 ? ((event.clientX - rect.left) / rect.width) * width : 0;
    let nearest = geometry.points[0];
    for (const point of geometry.points) if (Math.abs(point.x - x) < Math.abs(nearest.x - x)) nearest = point;
    setHover(nearest);
  };

  return (
    <div class="settings-card history-card">
      <div class="history-head">
        <span class="detail-label history-title">{HISTORY_TEXT.title}</span>
        <div class="history-ranges" role="group">
          {HISTORY_RANGES.map((each) => (
            <button
              key={each}
              class={each === range ? "history-range-btn active" : "history-range-btn"}
              aria-pressed={each === range}
              onClick={() => {
                setHover(null);
                onRange(each);
              }}
            >
              {each}
            </button>
          ))}
        </div>
        <button class="history-export-btn" disabled={all.length === 0} onClick={onExport}>
          {HISTORY_TEXT.export}
        </button>
      </div>
      <div class="history-plot" ref={box}>
        {snapshots !== null && !geometry && (
          <div class="history-empty">{all.length < 2 ? HISTORY_TEXT.empty : HISTORY_TEXT.emptyRange}</div>
        )}
        {geometry && (
          <svg
            class="history-svg"
            width={width}
            height={HEIGHT}
            viewBox={`0 0 ${width} ${HEIGHT}`}
            onMouseMove={pointAt}
            onMouseLeave={() => setHover(null)}
          >
            {geometry.yTicks.map((tick) => (
              <g key={tick.label} class="history-y-tick">
                <line x1={PAD.left} x2={width - PAD.right} y1={tick.y} y2={tick.y} />
                <text x={PAD.left - 8} y={tick.y} dy="0.32em" text-anchor="end">
                  {tick.label}
                </text>
              </g>
            ))}
            {geometry.xTicks.map((tick, index) => (
              <text key={index} class="history-x-tick" x={tick.x} y={HEIGHT - 6} text-anchor={["start", "middle", "end"][index]}>
                {tick.label}
              </text>
            ))}
            <path class="history-area" d={area} />
            <path class="history-line" d={line} />
            {hover && (
              <g class="history-hover">
                <line x1={hover.x} x2={hover.x} y1={PAD.top} y2={baseline} />
                <circle cx={hover.x} cy={hover.y} r={4} />
              </g>
            )}
          </svg>
        )}
        {hover && (
          <div class="history-readout" style={{ left: `${Math.min(Math.max(hover.x, 90), width - 90)}px` }}>
            {readoutText(hover.snapshot)}
          </div>
        )}
      </div>
    </div>
  );
}
