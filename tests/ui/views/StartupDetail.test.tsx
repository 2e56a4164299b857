import { cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { StartupDetail, type StartupDetailProps } from "../../../ui/views/StartupDetail";
import type { StartupData } from "../../../ui/views/logic";
import { connected, failed } from "./fixtures";

afterEach(cleanup);

function renderDetail(props: Partial<StartupDetailProps> = {}) {
  const all: StartupDetailProps = {
    startups: ["acme", "beta"],
    results: new Map([["acme", connected("acme")], ["beta", connected("beta", { name: "Beta" })]]),
    keyLoaded: true,
    apiKey: "key",
    selected: "acme",
    revlystSiteUrl: "https://revlyst.com",
    onSelect: vi.fn(),
    onRefresh: vi.fn(),
    onOpenApiSettings: vi.fn(),
    openUrl: vi.fn(),
    ...props,
  };
  return { ...render(<StartupDetail {...all} />), props: all };
}

const withData = (overrides: Partial<StartupData>) => new Map([["acme", connected("acme", overrides)]]);

describe("startup detail states", () => {
  it("reads No startups added for an empty list, with or without a key", () => {
    for (const apiKey of ["", "key"]) {
      const { container } = renderDetail({ startups: [], apiKey, selected: null });
      expect(container.textContent).toBe("No startups added.Go to API Settings to add your first startup.");
      cleanup();
    }
  });

  it("asks for the key and opens API Settings", () => {
    const { container, props } = renderDetail({ apiKey: "" });
    expect(container.querySelector(".detail-notice-title")!.textContent).toBe("Revlyst API key required");
    fireEvent.click(container.querySelector(".accent-btn")!);
    expect(props.onOpenApiSettings).toHaveBeenCalledOnce();
  });

  it("shows the spinner while loading and Retry after a failure", () => {
    const loading = renderDetail({ results: new Map([["acme", { slug: "acme", status: "loading", data: null }]]) });
    expect(loading.container.querySelector(".detail-loading .spinner")).not.toBeNull();
    cleanup();
    for (const [errorMsg, shown] of [["HTTP 401", "HTTP 401"], ["", "Check API key and slug."]]) {
      const { container, props } = renderDetail({ results: new Map([["acme", failed("acme", errorMsg)]]) });
      expect(container.querySelector(".detail-error-title")!.textContent).toBe("Connection failed");
      expect(container.querySelector(".detail-notice-text")!.textContent).toBe(shown);
      fireEvent.click(container.querySelector(".detail-retry")!);
      expect(props.onRefresh).toHaveBeenCalledWith("acme");
      cleanup();
    }
  });
});

describe("connected detail", () => {
  it.each([
    [12.4, "detail-pill", "↑12%", "up"],
    [-3.1, "detail-pill down", "↓3%", "down"],
    [0, "detail-pill flat", "0%", null],
    [0.4, "detail-pill flat", "0%", null],
    [-0.4, "detail-pill flat", "0%", null],
  ])("growth %s shows the %s pill and trend %s", (growth30d, pillClass, pillText, trend) => {
    const { container } = renderDetail({ results: withData({ growth30d }) });
    const pill = container.querySelector(".detail-pill")!;
    expect([pill.className, pill.textContent]).toEqual([pillClass, pillText]);
    const glyph = container.querySelector(".popover-trend-bar");
    expect(glyph?.className ?? null).toBe(trend ? `popover-trend-bar ${trend}` : null);
  });

  it.each([
    [null, ["Active Subs", "Founded"]],
    [0, ["Active Subs", "Profit Margin", "Founded"]],
  ])("profit margin %s gives the cells %o", (profitMargin, labels) => {
    const { container } = renderDetail({ results: withData({ profitMargin, foundedDate: "2023-03-10" }) });
    const grids = container.querySelectorAll(".detail-grid");
    expect([...grids[1].querySelectorAll(".detail-cell-label")].map((el) => el.textContent)).toEqual(labels);
    expect(grids[1].querySelector(".detail-cell-value.small")!.textContent).toBe("Mar 2023");
  });

  it.each([
    ["provider and country", { category: "dev-tools", paymentProvider: "stripe", country: "us" }, "Dev Tools·Verified by Stripe·🇺🇸us·View on Revlyst →"],
    ["neither", { category: null, paymentProvider: "unknown", country: null }, "View on Revlyst →"],
    ["no category", { category: null, paymentProvider: "lemonsqueezy", country: null }, "Verified by Lemon Squeezy·View on Revlyst →"],
    ["only a country", { category: null, paymentProvider: "unknown", country: "de" }, "🇩🇪de·View on Revlyst →"],
  ])("footer line with %s", (_name, fields, text) => {
    const { container, props } = renderDetail({ results: withData(fields) });
    expect(container.querySelector(".detail-footer")!.textContent).toBe(text);
    fireEvent.click(container.querySelector(".detail-revlyst-link")!);
    expect(props.openUrl).toHaveBeenCalledWith("https://revlyst.com/startup/acme");
  });

  it.each([
    ["customers", { customers: 1_234_567 }, "Customers", "1,234,567"],
    ["active subscriptions", { activeSubscriptions: 12_000 }, "Active Subs", "12,000"],
    ["a long profit margin", { profitMargin: 23.456 }, "Profit Margin", "23.5%"],
    ["a whole profit margin", { profitMargin: 64 }, "Profit Margin", "64%"],
    ["a negative profit margin", { profitMargin: -4.04 }, "Profit Margin", "-4%"],
  ])("%s read well", (_name, fields, label, value) => {
    const { container } = renderDetail({ results: withData(fields) });
    const cell = [...container.querySelectorAll(".detail-cell")].find((el) => el.querySelector(".detail-cell-label")!.textContent === label)!;
    expect(cell.querySelector(".detail-cell-value")!.textContent).toBe(value);
  });

  it("names the tech stack as it is spelled", () => {
    const names = ["next.js", "tailwind css", "openai", "lemonsqueezy", "node-js", "My Tool", "some-new-thing"];
    const techStack = names.map((slug) => ({ slug, category: "frontend", icon: null }));
    const { container } = renderDetail({ results: withData({ techStack }) });
    expect([...container.querySelectorAll(".detail-chip")].map((el) => el.textContent)).toEqual([
      "Next.js", "Tailwind CSS", "OpenAI", "Lemon Squeezy", "Node.js", "My Tool", "Some New Thing",
    ]);
  });

  it("opens the website outside and names it without the scheme", () => {
    const { container, props } = renderDetail({ results: withData({ website: "https://acme.io" }) });
    const link = container.querySelector(".detail-website")!;
    expect(link.textContent).toBe("acme.io");
    fireEvent.click(link);
    expect(props.openUrl).toHaveBeenCalledWith("https://acme.io");
  });
});

describe("selector", () => {
  it("lists every slug, selects on click and closes on a mouse-down outside", () => {
    const { container, props } = renderDetail();
    fireEvent.click(container.querySelector(".detail-selector-btn")!);
    const rows = [...container.querySelectorAll(".detail-selector-row")];
    expect(rows.map((row) => [row.textContent, row.classList.contains("selected")])).toEqual([
      ["Acme", true],
      ["Beta", false],
    ]);
    fireEvent.click(rows[1]);
    expect(props.onSelect).toHaveBeenCalledWith("beta");
    expect(container.querySelector(".detail-selector-list")).toBeNull();
    fireEvent.click(container.querySelector(".detail-selector-btn")!);
    fireEvent.mouseDown(container.querySelector(".detail-selector-list")!);
    expect(container.querySelector(".detail-selector-list")).not.toBeNull();
    fireEvent.mouseDown(document.body);
    expect(container.querySelector(".detail-selector-list")).toBeNull();
  });
});
