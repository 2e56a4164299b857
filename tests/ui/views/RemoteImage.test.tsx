import { act, cleanup, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { imageCache } from "../../../ui/logic/remoteImage";
import { RemoteImage } from "../../../ui/views/RemoteImage";
import { installFakeBridge, type FakeBridge } from "../fakeBridge";

let bridge: FakeBridge;
let answer: () => void;

beforeEach(() => {
  localStorage.clear();
  imageCache.clear();
  bridge = installFakeBridge();
  // Each fetch answers 404 when the test lets it.
  bridge.handle("plugin:http|fetch", (args) => new Promise((done) => {
    answer = () => done({ status: 404, statusText: "", url: args.url, headers: [], bodyBase64: null });
  }));
});

afterEach(cleanup);

const warnings = () => bridge.logLines().filter((line) => line.startsWith("WARN"));
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

describe("a failed picture", () => {
  it.each([
    ["is logged once while its element is shown", true, 1],
    ["is not logged after its element is gone", false, 0],
  ])("%s", async (_name, stays, logged) => {
    const { container, unmount } = render(<RemoteImage src="https://img.test/missing.png" alt="" fallback={<i class="fallback" />} />);
    await settle();
    expect(bridge.calls("plugin:http|fetch")).toHaveLength(1);
    if (!stays) unmount();
    answer();
    await settle();
    expect(warnings()).toHaveLength(logged);
    if (stays) expect(container.querySelector(".fallback")).not.toBeNull();
  });
});
