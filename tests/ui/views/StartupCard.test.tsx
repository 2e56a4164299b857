import { cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { StartupCard, type StartupCardProps } from "../../../ui/views/StartupCard";
import type { Goal, Streak } from "../../../ui/views/logic";
import { cardProps, connected, failed } from "./fixtures";

afterEach(cleanup);

function renderCard(props: Partial<StartupCardProps> = {}) {
  const all = cardProps(props);
  return { ...render(<StartupCard {...all} />), props: all };
}

describe("growth badge", () => {
  it.each([
    [12.4, "↑ 12%", "up", "up"],
    [-0.4, "0%", "flat", null],
    [0, "0%", "flat", null],
    [0.4, "0%", "flat", null],
    [0.5, "↑ 1%", "up", "up"],
    [-2.5, "↓ 3%", "down", "down"],
  ])("growth %s reads %s in the %s style, trend glyph %s", (growth30d, text, style, trend) => {
    const { container } = renderCard({ result: connected("acme", { growth30d }) });
    const badge = container.querySelector(".popover-growth")!;
    expect(badge.textContent).toBe(text);
    expect(badge.className).toBe(`popover-growth ${style}`);
    const glyph = container.querySelector(".popover-trend-bar");
    if (trend === null) {
      expect(glyph).toBeNull();
    } else {
      expect(glyph!.className).toBe(`popover-trend-bar ${trend}`);
      const points = trend === "up" ? "2,11 8,8 14,9 20,5 26,3" : "2,3 8,5 14,4 20,9 26,11";
      expect(glyph!.querySelector("polyline")!.getAttribute("points")).toBe(points);
    }
  });
});

describe("card contents", () => {
  it("shows the three compact figures in order", () => {
    const { container } = renderCard({ result: connected("acme", { mrr: 2500, last30d: 999, totalRevenue: 2_500_000 }) });
    const labels = [...container.querySelectorAll(".popover-metric-label")].map((el) => el.textContent);
    const values = [...container.querySelectorAll(".popover-metric-value")].map((el) => el.textContent);
    expect(labels).toEqual(["MRR", "30d", "Total"]);
    expect(values).toEqual(["$2.5k", "$999", "$2.5M"]);
  });

  it("shows a failed slug by name with Connection error and nothing else", () => {
    const { container } = renderCard({ result: failed("acme") });
    expect(container.querySelector(".popover-startup-name")!.textContent).toBe("acme");
    expect(container.querySelector(".popover-status-error")!.textContent).toBe("Connection error");
    for (const absent of [".popover-growth", ".popover-share-btn", ".popover-startup-metrics", ".popover-goal-row"]) {
      expect(container.querySelector(absent)).toBeNull();
    }
    expect(container.querySelector(".popover-startup-icon-placeholder")).not.toBeNull();
  });
});

describe("goal row", () => {
  const goal = (targetMrr: number, achievedAt?: number): Goal => ({ targetMrr, achievedAt });
  it.each([
    ["a quarter of the way", 2500, goal(10_000), "25% → $10.0k", "25%", false],
    ["past the goal, not yet marked", 12_000, goal(10_000), "100% → $10.0k", "100%", false],
    ["marked achieved", 12_000, goal(10_000, 1), "🎯 → $10.0k", "100%", true],
    ["marked achieved after MRR fell", 4_000, goal(10_000, 1), "🎯 → $10.0k", "40%", true],
  ])("%s", (_name, mrr, target, label, width, achieved) => {
    const { container } = renderCard({ result: connected("acme", { mrr }), goal: target });
    expect(container.querySelector(".popover-goal-label")!.textContent).toBe(label);
    const fill = container.querySelector<HTMLElement>(".popover-goal-fill")!;
    expect(fill.style.width).toBe(width);
    expect(fill.classList.contains("achieved")).toBe(achieved);
    expect(container.querySelector(".popover-goal-bar-wrap")!.getAttribute("title")).toBe("Goal: $10,000 MRR — click to edit");
  });

  it("opens the editor with the target as plain text from the bar, empty from Set goal", () => {
    const withGoal = renderCard({ goal: goal(5000) });
    fireEvent.click(withGoal.container.querySelector(".popover-goal-bar-wrap")!);
    expect(withGoal.props.onOpenEditor).toHaveBeenCalledWith("acme", "5000");
    cleanup();
    const without = renderCard();
    const button = without.container.querySelector(".popover-set-goal")!;
    expect(button.textContent).toBe("🎯 Set goal");
    expect(button.getAttribute("title")).toBe("Set MRR goal");
    fireEvent.click(button);
    expect(without.props.onOpenEditor).toHaveBeenCalledWith("acme", "");
  });
});

describe("streak badge", () => {
  const streak = (currentStreak: number, lastDirection: string): Streak => ({ currentStreak, longestStreak: 30, lastMrr: 1, lastDirection });
  it.each([
    [streak(12, "up"), "🔥↑ 12d", "popover-streak-up"],
    [streak(3, "down"), "🔥↓ 3d", "popover-streak-down"],
    [streak(5, "flat"), "🔥 5d", null],
    [streak(0, "up"), null, null],
  ])("%o reads %s", (value, text, arrowClass) => {
    const { container } = renderCard({ streak: value });
    const badge = container.querySelector(".popover-streak");
    if (text === null) {
      expect(badge).toBeNull();
      return;
    }
    expect(badge!.textContent).toBe(text);
    expect(badge!.getAttribute("title")).toBe("Longest: 30 days");
    if (arrowClass) expect(badge!.querySelector(`.${arrowClass}`)).not.toBeNull();
  });
});

describe("goal editor", () => {
  it("focuses the input, saves on Enter and offers Remove only with a goal", () => {
    const { container, props } = renderCard({ editorText: "", goal: { targetMrr: 5000 } });
    const input = container.querySelector<HTMLInputElement>(".popover-goal-input")!;
    expect(document.activeElement).toBe(input);
    expect(input.placeholder).toBe("Target MRR ($)");
    fireEvent.keyDown(input, { key: "Enter" });
    expect(props.onSaveGoal).toHaveBeenCalledWith("acme");
    expect(container.querySelector(".popover-goal-cancel")!.getAttribute("title")).toBe("Remove goal");
    cleanup();
    const plain = renderCard({ editorText: "" });
    expect(plain.container.querySelector(".popover-goal-cancel")!.getAttribute("title")).toBe("Cancel");
  });
});
