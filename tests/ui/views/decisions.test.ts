import { describe, expect, it } from "vitest";
import {
  fitNameSize,
  shareCardFileName,
  shareCardGoalFillWidth,
  shareCardGoalText,
  shareCardGrowthText,
  shareCardInitials,
  shareCardStreakPillWidth,
  shareCardStreakText,
  shortenToFit,
} from "../../../ui/views/ShareCard";
import { footerParts, foundedText, websiteText, websiteUrl } from "../../../ui/views/StartupDetail";
import { followSelection } from "../../../ui/views/startupSelection";
import { groupTechStack } from "../../../ui/views/techStack";
import { updateTexts } from "../../../ui/views/updateStatus";
import { versionParts } from "../../../ui/views/versionLine";

describe("selected startup follows the list", () => {
  it.each([
    ["empty list", [], "a", null],
    ["nothing selected", ["a", "b"], null, "a"],
    ["selection still listed", ["a", "b"], "b", "b"],
    ["selection removed", ["a", "c"], "b", "a"],
    ["last one removed", [], null, null],
  ] as const)("%s", (_name, list, selected, expected) => {
    expect(followSelection([...list], selected)).toBe(expected);
  });
});

describe("tech-stack groups", () => {
  it("puts frontend, backend and other first, then the rest in locale order, keeping item order", () => {
    const groups = groupTechStack([
      { slug: "stripe", category: "payments", icon: null },
      { slug: "postgresql", category: "Backend", icon: null },
      { slug: "docker", category: "", icon: null },
      { slug: "react", category: "frontend", icon: null },
      { slug: "vercel", category: "hosting", icon: null },
      { slug: "next-js", category: "frontend", icon: null },
      { slug: "aws", category: "Analytics", icon: null },
    ]);
    expect(groups.map((g) => g.name)).toEqual(["frontend", "Backend", "Other", "Analytics", "hosting", "payments"]);
    expect(groups[0].items.map((i) => i.slug)).toEqual(["react", "next-js"]);
  });
});

describe("detail footer line", () => {
  it.each([
    ["everything", { category: "developer-tools", paymentProvider: "stripe", country: "US" }, { category: "Developer Tools", provider: "stripe", country: "US" }],
    ["unknown provider, no country", { category: "saas", paymentProvider: "unknown", country: null }, { category: "Saas", provider: null, country: null }],
    ["nothing but the link", { category: null, paymentProvider: "unknown", country: null }, { category: null, provider: null, country: null }],
  ])("%s", (_name, data, expected) => {
    expect(footerParts(data)).toEqual(expected);
  });

  it("shows founding month and website without the scheme", () => {
    expect(foundedText("2023-03-15")).toBe("Mar 2023");
    expect(foundedText(null)).toBe("—");
    expect(foundedText("someday")).toBe("—");
    expect(websiteText("https://acme.io/x")).toBe("acme.io/x");
    expect(websiteText("http://acme.io")).toBe("acme.io");
  });

  it.each([
    ["https://acme.io", "https://acme.io"],
    ["HTTP://acme.io", "HTTP://acme.io"],
    ["acme.io", "https://acme.io"],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
  ])("website %s links to %s", (website, url) => {
    expect(websiteUrl(website)).toBe(url);
  });
});

describe("version line", () => {
  it.each([
    ["macOS 14.5", [["macOS ", false], ["14.5", true]]],
    ["Debian GNU/Linux 12 (bookworm)", [["Debian GNU/Linux ", false], ["12", true], [" (bookworm)", false]]],
    ["macOS", [["macOS", false]]],
    ["1.0.2", [["1.0.2", true]]],
  ] as const)("%s", (text, parts) => {
    expect(versionParts(text)).toEqual(parts.map(([t, tight]) => ({ text: t, tight })));
  });
});

describe("update row", () => {
  const update = { version: "1.2.0" };
  it.each([
    ["checking", update, "Checking for updates...", "Checking..."],
    ["downloading", update, "Downloading v1.2.0...", "Downloading..."],
    ["installing", update, "Installing v1.2.0...", "Installing..."],
    ["restarting", update, "Restarting app...", "Restarting..."],
    ["available", update, "v1.2.0 available", "Update Now"],
    ["idle", null, "You're up to date", "Check for updates"],
  ] as const)("%s", (state, known, status, button) => {
    expect(updateTexts(state, known)).toEqual({ status, button });
  });
});

describe("share card texts", () => {
  it.each([
    ["Acme", "acme", "A"],
    ["Ship Fast Now", "shipfast", "SF"],
    ["  ", "shipfast", "SH"],
    ["", null, ""],
  ])("initials of %j (slug %s) are %j", (name, slug, initials) => {
    expect(shareCardInitials(name, slug)).toBe(initials);
  });

  it.each([
    [12.4, "↑ 12%"],
    [-2.6, "↓ 3%"],
    [-0.4, "0%"],
    [0, "0%"],
  ])("growth %s reads %s", (growth, text) => {
    expect(shareCardGrowthText(growth)).toBe(text);
  });

  it.each([
    [{ currentStreak: 7, lastDirection: "up" }, "🔥 7D ↑"],
    [{ currentStreak: 7, lastDirection: "down" }, "🔥 7D ↓"],
    [{ currentStreak: 7, lastDirection: "flat" }, "🔥 7D"],
  ])("streak %o reads %s", (streak, text) => {
    expect(shareCardStreakText({ ...streak, longestStreak: 9, lastMrr: 1 })).toBe(text);
  });

  it.each([
    ["twice the goal", 20_000, { targetMrr: 10_000 }, 614, "100% toward $10.0k"],
    ["a tiny start", 1, { targetMrr: 10_000 }, 16, "0% toward $10.0k"],
    ["a quarter", 2500, { targetMrr: 10_000 }, 153.5, "25% toward $10.0k"],
    ["achieved", 9000, { targetMrr: 10_000, achievedAt: 5 }, 552.6, "Goal achieved • $10.0k"],
  ])("goal bar, %s", (_name, mrr, goal, width, text) => {
    expect(shareCardGoalFillWidth(mrr, goal)).toBeCloseTo(width);
    expect(shareCardGoalText(mrr, goal)).toBe(text);
  });

  it("fits the name from 54 down to 26 and falls back to 24 unmeasured", () => {
    const measured: number[] = [];
    expect(fitNameSize((size) => (measured.push(size), size * 10))).toBe(46);
    expect(measured).toEqual([54, 52, 50, 48, 46]);
    measured.length = 0;
    expect(fitNameSize((size) => (measured.push(size), 1000))).toBe(24);
    expect(measured.at(-1)).toBe(26);
  });

  it.each([
    ["a name that fits", "Acme", 470, "Acme"],
    ["a long name", "An Extraordinarily Long Startup Name", 200, "An Extraordinarily…"],
    ["a cut at a space drops it", "Ab Cd", 40, "Ab…"],
    ["nothing fits", "Acme", 5, "…"],
  ])("shortens %s", (_name, text, width, shown) => {
    // Ten pixels per character.
    expect(shortenToFit(text, width, (t) => Array.from(t).length * 10)).toBe(shown);
  });

  it.each([
    [60, 144],
    [100, 144],
    [130.2, 175],
  ])("the streak pill around %s px of text is %s px wide", (textWidth, width) => {
    expect(shareCardStreakPillWidth(textWidth)).toBe(width);
  });

  it("names the file by the UTC date", () => {
    // 23:30 on 1 March in New York is already 2 March in UTC.
    expect(shareCardFileName("acme", new Date("2026-03-02T04:30:00Z"))).toBe("vantly-acme-2026-03-02.png");
  });
});
