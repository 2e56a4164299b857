import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { bytesToBase64 } from "../../../ui/bridge";
import { brandIconUrl, countryFlag, paymentIconUrl, paymentProviderIcons, technologyIcons } from "../../../ui/logic/brandIcons";
import { formatCompact, formatCount, formatCurrency, formatPercent } from "../../../ui/logic/money";
import { imageCache, watchRemoteImage, type RemoteImageState } from "../../../ui/logic/remoteImage";
import { createToasts } from "../../../ui/logic/toast";
import { installFakeBridge, type FakeBridge } from "../fakeBridge";

const CDN = "https://cdn.simpleicons.org";

describe("money", () => {
  it.each([
    [12345, "$12,345", "$12.3k"],
    [999, "$999", "$999"],
    [950, "$950", "$950"],
    [1000, "$1,000", "$1.0k"],
    [1234, "$1,234", "$1.2k"],
    [999_999, "$999,999", "$1000.0k"],
    [1_000_000, "$1,000,000", "$1.0M"],
    [2_500_000, "$2,500,000", "$2.5M"],
    [0, "$0", "$0"],
    [12.5, "$13", "$13"],
    [-1500, "-$1,500", "-$1,500"],
  ])("%d → %s, compact %s", (value, currency, compact) => {
    expect(formatCurrency(value)).toBe(currency);
    expect(formatCompact(value)).toBe(compact);
  });
});

describe("counts and percentages", () => {
  it.each([
    [0, "0"],
    [950, "950"],
    [1234, "1,234"],
    [1_234_567, "1,234,567"],
  ])("count %d reads %s", (value, text) => {
    expect(formatCount(value)).toBe(text);
  });

  it.each([
    [23.456, "23.5%"],
    [64, "64%"],
    [0.04, "0%"],
    [-12.25, "-12.3%"],
  ])("percentage %d reads %s", (value, text) => {
    expect(formatPercent(value)).toBe(text);
  });
});

describe("icon lookups", () => {
  it("have the fixed table sizes", () => {
    expect(Object.keys(technologyIcons)).toHaveLength(36);
    expect(new Set(Object.values(technologyIcons)).size).toBe(27);
    expect(Object.keys(paymentProviderIcons)).toHaveLength(7);
    expect(new Set(Object.values(paymentProviderIcons)).size).toBe(6);
  });

  it.each([
    ["Next.js", `${CDN}/nextdotjs/white`],
    ["Tailwind CSS", `${CDN}/tailwindcss`],
    ["Node JS", `${CDN}/nodedotjs`],
    ["  React ", `${CDN}/react`],
    ["Mongo DB", `${CDN}/mongodb`],
    ["Lemon Squeezy", `${CDN}/lemonsqueezy`],
    ["tailwind.css", `${CDN}/tailwindcss`],
    ["AWS", `${CDN}/amazonaws/white`],
    ["Cobol", "fallback.png"],
    ["", "fallback.png"],
    [null, "fallback.png"],
    ["constructor", "fallback.png"],
  ])("technology %j → %s", (name, expected) => {
    expect(brandIconUrl(name, "fallback.png")).toBe(expected);
  });

  it.each([
    ["Stripe", `${CDN}/stripe`],
    ["paddle", `${CDN}/paddle/white`],
    ["Lemon Squeezy", null],
    ["unknown", null],
    [undefined, null],
  ])("payment provider %j → %s", (provider, expected) => {
    expect(paymentIconUrl(provider)).toBe(expected);
  });

  it.each([
    ["us", "🇺🇸"],
    ["GB", "🇬🇧"],
    ["usa", ""],
    ["", ""],
    [null, ""],
  ])("flag of %j is %j", (code, flag) => {
    expect(countryFlag(code)).toBe(flag);
  });
});

describe("toasts", () => {
  it("show one at a time; a new one replaces the old and runs its own full time", () => {
    vi.useFakeTimers();
    try {
      const toasts = createToasts();
      toasts.show("First");
      vi.advanceTimersByTime(3000);
      toasts.show("Second", "error", 5200);
      expect(toasts.store.get().toast).toMatchObject({ message: "Second", type: "error", durationMs: 5200 });
      vi.advanceTimersByTime(5199);
      expect(toasts.store.get().toast?.message).toBe("Second");
      vi.advanceTimersByTime(1);
      expect(toasts.store.get().toast).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("remote images", () => {
  let bridge: FakeBridge;
  let answers: Record<string, number>;

  beforeEach(() => {
    localStorage.clear();
    imageCache.clear();
    answers = {};
    bridge = installFakeBridge();
    bridge.handle("plugin:http|fetch", (args) => {
      const status = answers[String(args.url)] ?? 200;
      return { status, statusText: "", url: args.url, headers: [["content-type", "image/png"]], bodyBase64: bytesToBase64(new Uint8Array([1])) };
    });
  });
  afterEach(() => vi.restoreAllMocks());

  async function resolveOnce(source: string | null): Promise<RemoteImageState[]> {
    const states: RemoteImageState[] = [];
    const watch = watchRemoteImage(source, (state) => states.push(state));
    states.unshift(watch.initial);
    await new Promise((resolve) => setTimeout(resolve, 0));
    return states;
  }

  it.each([
    [null, { address: null, failed: false }],
    ["/icon.png", { address: "/icon.png", failed: false }],
    ["data:image/png;base64,AA==", { address: "data:image/png;base64,AA==", failed: false }],
    [`${CDN}/react`, { address: `${CDN}/react`, failed: false }],
  ])("shows %j without fetching", async (source, state) => {
    expect(await resolveOnce(source)).toEqual([state]);
    expect(bridge.calls("plugin:http|fetch")).toEqual([]);
  });

  it("fetches a remote picture through the host once per page", async () => {
    vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:one");
    expect(await resolveOnce("https://img.test/a.png")).toEqual([
      { address: null, failed: false },
      { address: "blob:one", failed: false },
    ]);
    expect(await resolveOnce("https://img.test/a.png")).toEqual([{ address: "blob:one", failed: false }]);
    expect(bridge.calls("plugin:http|fetch")).toEqual([
      { url: "https://img.test/a.png", method: "GET", headers: [], bodyBase64: null },
    ]);
  });

  it("shows the fallback and logs a failed fetch, and tries again next time", async () => {
    answers["https://img.test/missing.png"] = 404;
    const states = await resolveOnce("https://img.test/missing.png");
    expect(states.at(-1)).toEqual({ address: null, failed: true });
    await resolveOnce("https://img.test/missing.png");
    expect(bridge.calls("plugin:http|fetch")).toHaveLength(2);
    expect(bridge.logLines()[0]).toBe("WARN [Vantly] Image load failed for https://img.test/missing.png: HTTP 404");
  });

  it("caches a late result without showing or logging it", async () => {
    vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:late");
    const states: RemoteImageState[] = [];
    watchRemoteImage("https://img.test/late.png", (state) => states.push(state)).cancel();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(states).toEqual([]);
    expect(imageCache.get("https://img.test/late.png")).toBe("blob:late");
  });
});
