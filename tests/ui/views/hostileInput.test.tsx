// What a Revlyst answer may carry that must never become markup or a load:
// names and descriptions with HTML and script, pictures at javascript: or
// file: addresses, websites with other schemes.
import { cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { RemoteImage } from "../../../ui/views/RemoteImage";
import { StartupCard, type StartupCardProps } from "../../../ui/views/StartupCard";
import { StartupDetail, type StartupDetailProps } from "../../../ui/views/StartupDetail";
import type { StartupData } from "../../../ui/views/logic";
import { cardProps, connected } from "./fixtures";

afterEach(cleanup);

const MARKUP = `<img src=x onerror="window.__pwned=1"><script>window.__pwned=1</script><b>bold</b>`;

function card(data: Partial<StartupData>) {
  return render(<StartupCard {...cardProps({ result: connected("acme", data) })} />);
}

function detail(data: Partial<StartupData>, openUrl = vi.fn()) {
  const props: StartupDetailProps = {
    startups: ["acme"],
    results: new Map([["acme", connected("acme", data)]]),
    keyLoaded: true,
    apiKey: "key",
    selected: "acme",
    revlystSiteUrl: "https://revlyst.com",
    onSelect: vi.fn(),
    onRefresh: vi.fn(),
    onOpenApiSettings: vi.fn(),
    openUrl,
  };
  return { ...render(<StartupDetail {...props} />), openUrl };
}

function expectNoMarkupFrom(container: Element) {
  expect(container.querySelector("script, b, img[src='x'], [onerror]")).toBeNull();
  expect((window as { __pwned?: number }).__pwned).toBeUndefined();
}

describe("text from the server is shown as text", () => {
  it("in a popover card", () => {
    const { container } = card({ name: MARKUP, description: MARKUP });
    expectNoMarkupFrom(container);
    expect(container.textContent).toContain(MARKUP);
  });

  it("in the startup detail page", () => {
    const { container } = detail({
      name: MARKUP,
      description: MARKUP,
      category: MARKUP,
      country: MARKUP,
      targetAudience: MARKUP,
      cofounders: [{ name: MARKUP, xHandle: MARKUP }] as StartupData["cofounders"],
    });
    expectNoMarkupFrom(container);
    expect(container.textContent).toContain(MARKUP);
  });
});

describe("pictures at addresses a page must not load", () => {
  it.each(["javascript:window.__pwned=1", "JavaScript:alert(1)", "file:///etc/passwd", "FILE:///home", "vbscript:x"])(
    "%s shows the fallback, not an image",
    (src) => {
      const { container } = render(<RemoteImage src={src} alt="icon" fallback={<i class="fallback" />} />);
      expect(container.querySelector("img")).toBeNull();
      expect(container.querySelector(".fallback")).not.toBeNull();
    },
  );

  it("a startup card with such an icon shows its placeholder", () => {
    const { container } = card({ icon: "file:///etc/passwd" });
    expect(container.querySelector("img[src^='file:']")).toBeNull();
    expect(container.querySelector(".popover-startup-icon-placeholder")).not.toBeNull();
  });
});

describe("websites with other schemes", () => {
  it.each(["javascript:alert(1)", "file:///etc/passwd", "data:text/html,<script>1</script>"])(
    "%s is text, never opened",
    (website) => {
      const { container, openUrl } = detail({ website });
      const link = container.querySelector(".detail-website")!;
      expect(link.tagName).toBe("SPAN");
      fireEvent.click(link);
      expect(openUrl).not.toHaveBeenCalled();
    },
  );
});
