import { describe, expect, it } from "vitest";
import { followPageVisibility } from "../../../ui/views/PageRoot";

describe("page visibility", () => {
  it("marks the document hidden while the window is hidden, so nothing animates", () => {
    let state: DocumentVisibilityState = "visible";
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
    const stop = followPageVisibility();
    const hidden = () => document.documentElement.classList.contains("page-hidden");
    expect(hidden()).toBe(false);
    state = "hidden";
    document.dispatchEvent(new Event("visibilitychange"));
    expect(hidden()).toBe(true);
    state = "visible";
    document.dispatchEvent(new Event("visibilitychange"));
    expect(hidden()).toBe(false);
    stop();
  });
});
