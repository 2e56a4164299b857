// Hide Figures, the last known line and the panel text, as view tables.
import { cleanup, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { figuresHidden, readPanelFigure, setFiguresHidden, setPanelFigure, watchFigureSettings } from "../../../ui/logic/figureSettings";
import type { CardHistory, Snapshot } from "../../../ui/logic/history";
import { createPanelFigureSender, labelGuide, panelText } from "../../../ui/views/panelText";
import { StartupCard, type StartupCardProps } from "../../../ui/views/StartupCard";
import { installFakeBridge } from "../fakeBridge";
import { cardProps, connected, failed } from "./fixtures";

afterEach(cleanup);
beforeEach(() => localStorage.clear());

const NOW = Date.UTC(2026, 2, 10, 12);

function snapshot(agoMs: number, mrr: number): Snapshot {
  return { recordedAt: NOW - agoMs, mrr, customers: 1, last30d: null, totalRevenue: null, growth30d: null };
}

function card(props: Partial<StartupCardProps>) {
  return render(<StartupCard {...cardProps({ now: NOW, ...props })} />).container;
}

const texts = (root: Element, selector: string) => [...root.querySelectorAll(selector)].map((el) => el.textContent);

describe("hide figures on a popover card", () => {
  const result = connected("acme", { mrr: 24_130, last30d: 23_000, totalRevenue: 1_250_000, growth30d: -4.2 });
  const goal = { targetMrr: 50_000, achievedAt: null };
  it.each([
    [false, ["$24.1k", "$23.0k", "$1.3M"], "↓ 4%", "popover-growth down", "48% → $50.0k", "Goal: $50,000 MRR — click to edit", true],
    [true, ["$•••", "$•••", "$•••"], "•••%", "popover-growth hidden", "48% → $•••", "Goal: $••• MRR — click to edit", false],
  ])("hidden %s", (hidden, values, badge, badgeClass, goalLabel, goalTitle, glyph) => {
    const root = card({ result, goal, hidden });
    expect(texts(root, ".popover-metric-value")).toEqual(values);
    expect(root.querySelector(".popover-growth")!.textContent).toBe(badge);
    expect(root.querySelector(".popover-growth")!.className).toBe(badgeClass);
    expect(root.querySelector(".popover-goal-label")!.textContent).toBe(goalLabel);
    expect(root.querySelector(".popover-goal-bar-wrap")!.getAttribute("title")).toBe(goalTitle);
    expect(root.querySelector(".popover-trend-bar") !== null).toBe(glyph);
  });
});

describe("the trend glyph from history", () => {
  it.each<[string, CardHistory | undefined, number, string]>([
    ["no history: the fixed rising shape", undefined, 5, "2,11 8,8 14,9 20,5 26,3"],
    ["history too short: the fixed falling shape", { trend: null, lastKnown: null }, -5, "2,3 8,5 14,4 20,9 26,11"],
    ["drawn from snapshots", { trend: "2,11 14,7 26,3", lastKnown: null }, 5, "2,11 14,7 26,3"],
    ["drawn, with the down modifier kept from growth", { trend: "2,3 26,11", lastKnown: null }, -5, "2,3 26,11"],
  ])("%s", (_, history, growth30d, points) => {
    const root = card({ result: connected("acme", { growth30d }), history });
    const glyph = root.querySelector(".popover-trend-bar")!;
    expect(glyph.className).toBe(`popover-trend-bar ${growth30d > 0 ? "up" : "down"}`);
    expect(glyph.querySelector("svg")!.getAttribute("viewBox")).toBe("0 0 28 14");
    expect(glyph.querySelector("polyline")!.getAttribute("points")).toBe(points);
  });
});

describe("the last known line on an error card", () => {
  it.each<[string, StartupCardProps["result"], CardHistory | undefined, boolean, string | null]>([
    ["error with an earlier snapshot", failed("acme"), { trend: null, lastKnown: snapshot(2 * 3_600_000 + 60_000, 12_345) }, false, "Last known $12.3k · 2 h ago"],
    ["the same, figures hidden", failed("acme"), { trend: null, lastKnown: snapshot(5 * 60_000, 12_345) }, true, "Last known $••• · 5 min ago"],
    ["error with days-old snapshot", failed("acme"), { trend: null, lastKnown: snapshot(3 * 86_400_000, 950) }, false, "Last known $950 · 3 d ago"],
    ["error without any snapshot", failed("acme"), { trend: null, lastKnown: null }, false, null],
    ["error before the history is read", failed("acme"), undefined, false, null],
    ["a connected card never shows it", connected("acme"), { trend: null, lastKnown: snapshot(60_000, 1) }, false, null],
  ])("%s", (_, result, history, hidden, line) => {
    const root = card({ result, history, hidden });
    expect(root.querySelector(".popover-last-known")?.textContent ?? null).toBe(line);
    if (line) expect(root.querySelector(".popover-status-error + .popover-last-known")).not.toBeNull();
  });
});

describe("the panel label, its guide and the tooltip", () => {
  const results = new Map([
    ["acme", connected("acme", { name: "Acme", mrr: 24_130, growth30d: 12.4 })],
    ["beta", connected("beta", { name: "Beta", mrr: 950, growth30d: -3 })],
    ["gone", failed("gone")],
  ]);
  const order = ["acme", "beta", "gone"];
  it.each([
    ["icon only", { kind: "icon" } as const, false, "", ["Acme: $24.1k ↑ 12%", "Beta: $950 ↓ 3%"]],
    ["total MRR", { kind: "total" } as const, false, "$25.1k", ["Acme: $24.1k ↑ 12%", "Beta: $950 ↓ 3%"]],
    ["one startup", { kind: "startup", slug: "beta" } as const, false, "$950", ["Acme: $24.1k ↑ 12%", "Beta: $950 ↓ 3%"]],
    ["a startup without figures", { kind: "startup", slug: "gone" } as const, false, "", ["Acme: $24.1k ↑ 12%", "Beta: $950 ↓ 3%"]],
    ["a startup no longer listed", { kind: "startup", slug: "old" } as const, false, "", ["Acme: $24.1k ↑ 12%", "Beta: $950 ↓ 3%"]],
    ["total, hidden", { kind: "total" } as const, true, "$•••", ["Acme: $••• •••%", "Beta: $••• •••%"]],
  ])("%s", (_, figure, hidden, label, tooltip) => {
    const text = panelText(figure, order, results, hidden);
    expect(text.label).toBe(label);
    expect(text.tooltip).toEqual(tooltip);
    expect(text.guide).toBe(hidden ? label : labelGuide(label));
  });

  it("has no lines without figures, so the tooltip says just Vantly", () => {
    expect(panelText({ kind: "total" }, ["gone"], new Map([["gone", failed("gone")]]), false)).toEqual({ label: "", guide: "", tooltip: [] });
  });

  it.each([
    ["$24.1k", "$888.8k"],
    ["$950", "$8888"],
    ["$1.2M", "$88.8M"],
    ["", ""],
  ])("the guide of %j is %j", (label, guide) => {
    expect(labelGuide(label)).toBe(guide);
  });

  it("is sent only when it changes, and again after a failed send", async () => {
    const send = vi.fn().mockRejectedValueOnce("unknown command").mockResolvedValue(null);
    const sender = createPanelFigureSender(send);
    const text = panelText({ kind: "total" }, order, results, false);
    sender(text, false);
    await Promise.resolve();
    sender(text, false);
    sender(text, false);
    sender(text, true);
    expect(send.mock.calls.map(([args]) => args.figuresHidden)).toEqual([false, false, true]);
    expect(send.mock.calls[0][0]).toEqual({ label: "$25.1k", guide: "$888.8k", tooltip: ["Acme: $24.1k ↑ 12%", "Beta: $950 ↓ 3%"], figuresHidden: false });
  });
});

describe("the two settings in local storage", () => {
  it.each([
    [null, { kind: "icon" }],
    ["icon", { kind: "icon" }],
    ["total", { kind: "total" }],
    ["startup:acme", { kind: "startup", slug: "acme" }],
    ["startup:", { kind: "icon" }],
    ["nonsense", { kind: "icon" }],
  ])("vantly_panel_figure %j reads as %j", (stored, figure) => {
    if (stored !== null) localStorage.setItem("vantly_panel_figure", stored);
    expect(readPanelFigure()).toEqual(figure);
  });

  it.each([
    [null, false],
    ["true", true],
    ["false", false],
    ["yes", false],
  ])("vantly_hide_figures %j reads as %s", (stored, hidden) => {
    if (stored !== null) localStorage.setItem("vantly_hide_figures", stored);
    expect(figuresHidden()).toBe(hidden);
  });

  it("announces each change to every window, and the popover keeps what the tray asks", async () => {
    const bridge = installFakeBridge("main");
    const changed = vi.fn();
    const stop = watchFigureSettings(changed, { keepTrayRequests: true });
    setPanelFigure("total");
    setFiguresHidden(true);
    await new Promise((resolve) => setTimeout(resolve));
    expect(localStorage.getItem("vantly_panel_figure")).toBe("total");
    expect(changed).toHaveBeenCalledTimes(2);
    bridge.fire("hide-figures-requested", false);
    await new Promise((resolve) => setTimeout(resolve));
    expect(localStorage.getItem("vantly_hide_figures")).toBe("false");
    expect(changed).toHaveBeenCalledTimes(3);
    stop();
  });

  it("leaves tray requests to the popover", async () => {
    const bridge = installFakeBridge("preferences");
    const stop = watchFigureSettings(() => {});
    bridge.fire("hide-figures-requested", true);
    await new Promise((resolve) => setTimeout(resolve));
    expect(localStorage.getItem("vantly_hide_figures")).toBeNull();
    stop();
  });
});
