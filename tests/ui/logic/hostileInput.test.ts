// Bad input from users and the server at the logic layer: slugs that try to
// leave their path segment, keys pasted with whitespace, a long startup list.
import { beforeEach, describe, expect, it } from "vitest";
import { saveApiKey } from "../../../ui/logic/apiKey";
import { cardOrder } from "../../../ui/logic/popover";
import { fetchStartups, startupUrl } from "../../../ui/logic/revlystClient";
import { installFakeBridge, type FakeBridge } from "../fakeBridge";
import { serveRevlyst, startup, type Answer } from "./revlyst";

const BASE = "https://api.revlyst.com/api/v1/startups/";

let bridge: FakeBridge;
beforeEach(() => {
  localStorage.clear();
  bridge = installFakeBridge();
});

describe("a typed slug stays one path segment", () => {
  it.each([
    ["slash", "a/b"],
    ["upward", "../../admin"],
    ["dot segments", "./."],
    ["backslash", "..\\admin"],
    ["percent signs", "100%25%2F"],
    ["query and fragment", "a?b=1#c"],
    ["unicode", "café-🚀-数据"],
    ["spaces and controls", " a\tb\n"],
    ["500 characters", "x/".repeat(250)],
  ])("%s", (_, slug) => {
    const url = startupUrl(slug);
    expect(url.startsWith(BASE)).toBe(true);
    const segment = url.slice(BASE.length);
    expect(segment).not.toMatch(/[/?#\\]/);
    expect(decodeURIComponent(segment)).toBe(slug);
    // What a URL parser (and so the HTTP client) makes of it changes nothing.
    expect(new URL(url).href).toBe(url);
  });
});

describe("a pasted key", () => {
  it.each(["  rvl_key  ", "\nrvl_key\r\n", "\trvl_key\n\n"])("%j is stored without the surrounding whitespace", async (text) => {
    const stored: unknown[] = [];
    bridge.handle("store_secure_api_key", (args) => void stored.push(args.apiKey));
    bridge.handle("clear_secure_api_key", () => null);
    expect(await saveApiKey(text)).toBe("rvl_key");
    expect(stored).toEqual(["rvl_key"]);
  });

  it("of only whitespace and line breaks clears it instead", async () => {
    const cleared: unknown[] = [];
    bridge.handle("store_secure_api_key", () => {
      throw new Error("must not store");
    });
    bridge.handle("clear_secure_api_key", (args) => void cleared.push(args.scope));
    expect(await saveApiKey(" \n\t\r\n ")).toBe("");
    expect(cleared).toEqual([null]);
  });
});

describe("200 startups", () => {
  const slugs = Array.from({ length: 200 }, (_, i) => `startup-${i}`);

  it("are each fetched once and shown in growth order, failures included", async () => {
    const answers: Record<string, Answer> = {};
    slugs.forEach((slug, i) => {
      answers[slug] = i % 20 === 7 ? { status: 500, body: { error: "boom" } } : startup(slug, (i * 37) % 101 - 50);
    });
    serveRevlyst(bridge, answers);
    const results = await fetchStartups(slugs, "rvl_key", "popover");
    expect([...results.keys()]).toEqual(slugs);
    expect(bridge.calls("plugin:http|fetch")).toHaveLength(200);
    expect([...results.values()].filter((r) => r.status === "error")).toHaveLength(10);

    const order = cardOrder(results, slugs);
    expect([...order].sort()).toEqual([...slugs].sort());
    const growth = order.map((slug) => results.get(slug)?.data?.growth30d ?? 0);
    expect(growth).toEqual([...growth].sort((a, b) => b - a));
  });
});
