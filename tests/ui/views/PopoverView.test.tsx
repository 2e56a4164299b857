import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PopoverView, popoverListState, type PopoverModel } from "../../../ui/views/PopoverView";
import { connected } from "./fixtures";

afterEach(cleanup);

describe("list state", () => {
  it.each([
    ["no slugs, even without a key", [], true, "", false, "no-startups"],
    ["no slugs while loading", [], false, "", true, "no-startups"],
    ["slugs and a loaded empty key", ["a"], true, "", true, "key-required"],
    ["slugs, key still loading", ["a"], false, "", false, "cards"],
    ["slugs, key, first load", ["a"], true, "k", true, "loading"],
    ["slugs, key, idle", ["a"], true, "k", false, "cards"],
  ] as const)("%s → %s", (_name, order, keyLoaded, key, loading, state) => {
    expect(popoverListState([...order], keyLoaded, key, loading)).toBe(state);
  });

  it.each([
    ["a refresh with cards shown keeps them", true, true, "cards"],
    ["a first load shows the spinner", true, false, "loading"],
    ["idle with cards", false, true, "cards"],
  ] as const)("%s", (_name, loading, hasResults, state) => {
    expect(popoverListState(["a"], true, "k", loading, hasResults)).toBe(state);
  });
});

function model(overrides: Partial<PopoverModel> = {}): PopoverModel {
  return {
    cardOrder: ["a", "b"],
    results: new Map([["a", connected("a", { name: "Alpha" })], ["b", connected("b", { name: "Beta" })]]),
    loading: false,
    keyLoaded: true,
    apiKey: "key",
    goals: new Map(),
    streaks: new Map(),
    fetchAll: vi.fn(),
    saveGoal: vi.fn(async () => true),
    removeGoal: vi.fn(),
    share: vi.fn(),
    openPreferences: vi.fn(),
    quit: vi.fn(),
    ...overrides,
  };
}

function fakeWindow() {
  let handler: ((focused: boolean, shown?: number) => void) | null = null;
  return {
    onFocusChanged: vi.fn((next: (focused: boolean, shown?: number) => void) => {
      handler = next;
      return () => (handler = null);
    }),
    hide: vi.fn(),
    focus: (focused: boolean, shown?: number) => handler?.(focused, shown),
  };
}

let frames: FrameRequestCallback[] = [];
function nextFrame() {
  const due = frames;
  frames = [];
  for (const callback of due) callback(0);
}

describe("popover view", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    frames = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("shows the empty texts, cards in the given order, and the footer", () => {
    const { container, rerender } = render(<PopoverView model={model({ cardOrder: [] })} window={fakeWindow()} />);
    expect(container.querySelector(".popover-empty")!.textContent).toBe("No startups configured.Open Preferences to add your first startup.");
    rerender(<PopoverView model={model({ apiKey: "" })} window={fakeWindow()} />);
    expect(container.querySelector(".popover-empty")!.textContent).toBe(
      "Revlyst API key required.Open Preferences → API Settings and save your API key to load startup data.",
    );
    rerender(<PopoverView model={model({ loading: true, results: new Map() })} window={fakeWindow()} />);
    expect(container.querySelector(".popover-loading .spinner")).not.toBeNull();
    expect(container.querySelector(".popover-refresh svg")!.classList.contains("animate-spin")).toBe(true);
    // A refresh over shown cards keeps them; the turning icon says it runs.
    rerender(<PopoverView model={model({ loading: true })} window={fakeWindow()} />);
    expect(container.querySelector(".popover-loading")).toBeNull();
    expect(container.querySelectorAll(".popover-startup-card")).toHaveLength(2);
    expect(container.querySelector(".popover-refresh svg")!.classList.contains("animate-spin")).toBe(true);
    expect(container.querySelector(".popover-refresh")!.getAttribute("aria-busy")).toBe("true");
    rerender(<PopoverView model={model({ cardOrder: ["b", "a"] })} window={fakeWindow()} />);
    const names = [...container.querySelectorAll(".popover-startup-name")].map((el) => el.textContent);
    expect(names).toEqual(["Beta", "Alpha"]);
    expect(container.querySelector(".popover-title")!.textContent).toBe("Vantly");
    expect([...container.querySelectorAll(".popover-footer-btn")].map((el) => el.getAttribute("title"))).toEqual(["Preferences", "Quit Vantly"]);
  });

  it("forces a fetch from the refresh button and calls the footer commands", () => {
    const m = model();
    const { container } = render(<PopoverView model={m} window={fakeWindow()} />);
    fireEvent.click(container.querySelector(".popover-refresh")!);
    fireEvent.click(container.querySelector(".popover-footer-btn")!);
    fireEvent.click(container.querySelector(".popover-quit-btn")!);
    expect(m.fetchAll).toHaveBeenCalledWith(true);
    expect(m.openPreferences).toHaveBeenCalledOnce();
    expect(m.quit).toHaveBeenCalledOnce();
  });

  it("plays on focus, prepares and hides the show it lost focus in 16 ms later, and stays while a share card saves", async () => {
    const m = model();
    const win = fakeWindow();
    const { container } = render(<PopoverView model={m} window={win} />);
    const root = container.querySelector(".popover-window")!;
    expect(typeof window.__vantlyPreparePopoverOpen).toBe("function");

    act(() => win.focus(false, 3));
    expect(root.className).toBe("popover-window popover-pre-open");
    act(() => void vi.advanceTimersByTime(15));
    expect(win.hide).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(1));
    expect(win.hide).toHaveBeenCalledExactlyOnceWith(3);

    act(() => win.focus(true));
    expect(m.fetchAll).toHaveBeenCalledWith(false);
    act(nextFrame);
    expect(root.className).toBe("popover-window popover-pre-open");
    act(nextFrame);
    expect(root.className).toBe("popover-window popover-animate-in");

    // A share card in progress keeps the popover open behind its save dialog.
    let host: { setInProgress(v: boolean): void; showToast(t: string, ms: number): void } | undefined;
    (m.share as ReturnType<typeof vi.fn>).mockImplementation((_slug, given) => (host = given));
    fireEvent.click(container.querySelector(".popover-share-btn")!);
    act(() => host!.setInProgress(true));
    act(() => win.focus(false));
    act(() => void vi.advanceTimersByTime(50));
    expect(win.hide).toHaveBeenCalledOnce();
    expect(root.className).toBe("popover-window popover-animate-in");

    act(() => {
      host!.setInProgress(false);
      host!.showToast("✓ Share card saved!", 2500);
    });
    expect(container.querySelector(".popover-toast")!.textContent).toBe("✓ Share card saved!");
    act(() => void vi.advanceTimersByTime(2500));
    expect(container.querySelector(".popover-toast")).toBeNull();
    act(() => win.focus(false, 4));
    act(() => void vi.advanceTimersByTime(16));
    expect(win.hide).toHaveBeenCalledTimes(2);
    expect(win.hide).toHaveBeenLastCalledWith(4);
  });

  it("removes its hooks when it unmounts", () => {
    const { unmount } = render(<PopoverView model={model()} window={fakeWindow()} />);
    unmount();
    expect(window.__vantlyPreparePopoverOpen).toBeUndefined();
    expect(window.__vantlyPlayPopoverOpen).toBeUndefined();
  });
});

describe("goal editor in the list", () => {
  it("keeps one editor open, stays open on a refused save and closes on success", async () => {
    // The backend refuses 7.
    const saveGoal = vi.fn(async (_slug: string, text: string) => text !== "7");
    const m = model({ saveGoal });
    const { container } = render(<PopoverView model={m} window={fakeWindow()} />);
    const setGoal = () => container.querySelectorAll(".popover-set-goal");
    fireEvent.click(setGoal()[0]);
    fireEvent.click(setGoal()[1]);
    const editors = container.querySelectorAll(".popover-goal-editor");
    expect(editors).toHaveLength(1);
    expect(editors[0].closest(".popover-startup-card")!.getAttribute("data-slug")).toBe("b");

    const input = container.querySelector<HTMLInputElement>(".popover-goal-input")!;
    fireEvent.input(input, { target: { value: "7" } });
    await act(async () => void fireEvent.keyDown(input, { key: "Enter" }));
    expect(saveGoal).toHaveBeenLastCalledWith("b", "7");
    expect(container.querySelector(".popover-goal-input")).not.toBeNull();

    fireEvent.input(input, { target: { value: "$5,000" } });
    await act(async () => void fireEvent.click(container.querySelector(".popover-goal-save")!));
    expect(saveGoal).toHaveBeenLastCalledWith("b", "$5,000");
    expect(container.querySelector(".popover-goal-editor")).toBeNull();
  });

  it.each([
    ["abc", "Enter an amount, such as 5,000"],
    ["5k", "Enter an amount, such as 5,000"],
    ["0", "Enter an amount above $0"],
    ["-5", "Enter an amount above $0"],
  ])("text %j shows %j under the field and saves nothing until it is mended", async (text, error) => {
    const m = model();
    const { container } = render(<PopoverView model={m} window={fakeWindow()} />);
    fireEvent.click(container.querySelector(".popover-set-goal")!);
    const input = container.querySelector<HTMLInputElement>(".popover-goal-input")!;
    expect(input.type).toBe("text");
    fireEvent.input(input, { target: { value: text } });
    await act(async () => void fireEvent.keyDown(input, { key: "Enter" }));
    expect(m.saveGoal).not.toHaveBeenCalled();
    expect(container.querySelector(".popover-goal-error")!.textContent).toBe(error);
    expect(input.getAttribute("aria-invalid")).toBe("true");
    fireEvent.input(input, { target: { value: "5000" } });
    expect(container.querySelector(".popover-goal-error")).toBeNull();
  });

  it("removes a goal from the cancel button without waiting, and only cancels without one", () => {
    const m = model({ goals: new Map([["a", { targetMrr: 5000 }]]) });
    const { container } = render(<PopoverView model={m} window={fakeWindow()} />);
    fireEvent.click(container.querySelector(".popover-goal-bar-wrap")!);
    expect(container.querySelector<HTMLInputElement>(".popover-goal-input")!.value).toBe("5000");
    fireEvent.click(container.querySelector(".popover-goal-cancel")!);
    expect(m.removeGoal).toHaveBeenCalledWith("a");
    expect(container.querySelector(".popover-goal-editor")).toBeNull();
    fireEvent.click(container.querySelector(".popover-set-goal")!);
    fireEvent.click(container.querySelector(".popover-goal-cancel")!);
    expect(m.removeGoal).toHaveBeenCalledTimes(1);
  });
});
