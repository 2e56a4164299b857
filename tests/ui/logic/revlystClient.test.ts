import { beforeEach, describe, expect, it } from "vitest";
import { fetchStartup, startupUrl, type StartupResult } from "../../../ui/logic/revlystClient";
import { installFakeBridge, type FakeBridge } from "../fakeBridge";
import { serveRevlyst, type Answer } from "./revlyst";

let bridge: FakeBridge;
beforeEach(() => {
  localStorage.clear();
  bridge = installFakeBridge();
});

async function fetchWith(answer: Answer, variant: "popover" | "preferences" = "popover"): Promise<StartupResult> {
  serveRevlyst(bridge, { acme: answer });
  return fetchStartup("acme", "rvl_secret", variant);
}

describe("fetchStartup", () => {
  it("sends one GET with the bearer key as its only header", async () => {
    await fetchWith({ status: 200, body: { data: {} } });
    expect(bridge.calls("plugin:http|fetch")).toEqual([
      {
        url: "https://api.revlyst.com/api/v1/startups/acme",
        method: "GET",
        headers: [["Authorization", "Bearer rvl_secret"]],
        bodyBase64: null,
      },
    ]);
  });

  it("maps a full answer", async () => {
    const result = await fetchWith({
      status: 200,
      body: {
        data: {
          name: "Acme",
          slug: "acme-inc",
          icon: "https://img.test/a.png",
          country: "us",
          paymentProvider: "stripe",
          revenue: { mrr: 12345, last30Days: 12000, total: 250000 },
          customers: 40,
          activeSubscriptions: 38,
          growth30d: -3,
          profitMarginLast30Days: 0,
          techStack: [{ slug: "react", category: "frontend", icon: "x.png" }, { slug: "redis" }],
          xFollowerCount: 0,
        },
      },
    });
    expect(result.status).toBe("connected");
    expect(result.data).toMatchObject({
      name: "Acme",
      slug: "acme-inc",
      mrr: 12345,
      mrrFormatted: "$12,345",
      last30dFormatted: "$12,000",
      totalRevenueFormatted: "$250,000",
      customers: 40,
      growth30d: -3,
      profitMargin: 0,
      xFollowerCount: 0,
      techStack: [
        { slug: "react", category: "frontend", icon: "x.png" },
        { slug: "redis", category: "Other", icon: null },
      ],
    });
  });

  it.each<[string, unknown, Record<string, unknown>]>([
    ["no revenue", {}, { mrr: 0, last30d: 0, totalRevenue: 0, mrrFormatted: "$0", totalRevenueFormatted: "$0" }],
    ["profit margin missing", {}, { profitMargin: null, xFollowerCount: null }],
    ["empty name", { name: "" }, { name: "acme" }],
    ["no payment provider", {}, { paymentProvider: "unknown" }],
    ["false-like texts", { icon: "", website: null, country: 0 }, { icon: null, website: null, country: null }],
    ["no lists", { techStack: null }, { techStack: [], cofounders: [] }],
  ])("maps %s", async (_case, data, expected) => {
    const result = await fetchWith({ status: 200, body: { data } });
    expect(result.data).toMatchObject(expected);
    expect(result.data).not.toHaveProperty("slug");
  });

  it.each<[string, Answer, string, string, string[], string[]]>([
    ["404", { status: 404 }, "HTTP 404", "HTTP 404", [], ["INFO [Vantly] Fetching startup: acme", "WARN [Vantly] API error for acme: HTTP 404"]],
    [
      "429",
      { status: 429 },
      "Rate limited — try again later",
      "HTTP 429",
      ["WARN [Vantly] Rate limited on acme, will retry next cycle"],
      ["INFO [Vantly] Fetching startup: acme", "WARN [Vantly] API error for acme: HTTP 429"],
    ],
    [
      "a body without data",
      { status: 200, body: { ok: true } },
      "Invalid response: no startup data",
      "Invalid response: no startup data",
      [],
      ["INFO [Vantly] Fetching startup: acme", "ERROR [Vantly] Fetch error for acme: Invalid response: no startup data"],
    ],
    [
      "a network failure without message",
      { fail: "" },
      "Network error",
      "Network error",
      [],
      ["INFO [Vantly] Fetching startup: acme", "ERROR [Vantly] Fetch error for acme: Network error"],
    ],
    [
      "a network failure with message",
      { fail: "connection refused" },
      "connection refused",
      "connection refused",
      [],
      ["INFO [Vantly] Fetching startup: acme", "ERROR [Vantly] Fetch error for acme: connection refused"],
    ],
  ])("answers %s with an error in each variant", async (_case, answer, popoverMsg, preferencesMsg, popoverLog, preferencesLog) => {
    expect(await fetchWith(answer, "popover")).toEqual({ slug: "acme", status: "error", data: null, errorMsg: popoverMsg });
    expect(bridge.logLines()).toEqual(popoverLog);
    bridge.invocations.length = 0;
    expect(await fetchWith(answer, "preferences")).toEqual({ slug: "acme", status: "error", data: null, errorMsg: preferencesMsg });
    expect(bridge.logLines()).toEqual(preferencesLog);
  });

  it("fails a body that is not JSON with the parser's message", async () => {
    const result = await fetchWith({ status: 200, body: "<html>" });
    expect(result.status).toBe("error");
    expect(result.errorMsg).toMatch(/JSON|Unexpected/);
  });

  describe("hostile bodies", () => {
    const utf8 = (text: string) => new TextEncoder().encode(text);
    const withBytes = (head: string, middle: number[], tail: string) =>
      new Uint8Array([...utf8(head), ...middle, ...utf8(tail)]);
    const wide: Record<string, unknown> = { name: "Wide" };
    for (let i = 0; i < 20_000; i++) wide[`k${i}`] = i;

    it.each<[string, Answer, Partial<StartupResult>]>([
      ["100k nested arrays", { status: 200, body: "[".repeat(100_000) + "]".repeat(100_000) }, { status: "error" }],
      [
        "100k nested arrays as the name",
        { status: 200, body: `{"data":{"name":${"[".repeat(100_000)}${"]".repeat(100_000)}}}` },
        { status: "connected" },
      ],
      ["20k keys", { status: 200, body: { data: wide } }, { status: "connected" }],
      ["bytes that are not UTF-8 at all", { status: 200, bytes: new Uint8Array([0xff, 0xfe, 0x00, 0xc3, 0x28]) }, { status: "error" }],
      ["a truncated body", { status: 200, body: '{"data":{"name":"Cut' }, { status: "error" }],
    ])("survives %s", async (_case, answer, expected) => {
      const result = await fetchWith(answer);
      expect(result).toMatchObject(expected);
      if (result.status === "error") expect(result.errorMsg).toBeTruthy();
      // Whatever came, a name of the wrong type is never shown.
      if (result.data) expect(typeof result.data.name).toBe("string");
    });

    it("shows invalid UTF-8 inside a text as replacement characters", async () => {
      const result = await fetchWith({ status: 200, bytes: withBytes('{"data":{"name":"A', [0xff, 0xc3], 'B"}}') });
      expect(result.data?.name).toBe("A\uFFFD\uFFFDB");
    });
  });

  it("never logs the key", async () => {
    await fetchWith({ fail: "" }, "preferences");
    expect(bridge.logLines().join("\n")).not.toContain("rvl_secret");
  });

  it.each([
    ["acme", "https://api.revlyst.com/api/v1/startups/acme"],
    ["../admin", "https://api.revlyst.com/api/v1/startups/..%2Fadmin"],
    ["..", "https://api.revlyst.com/api/v1/startups/%2E%2E"],
    ["a?b#c", "https://api.revlyst.com/api/v1/startups/a%3Fb%23c"],
  ])("keeps slug %j inside its path segment", (slug, url) => {
    expect(startupUrl(slug)).toBe(url);
  });
});
