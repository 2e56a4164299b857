// End to end in Chromium: the built page with the browser transport, the
// fake Revlyst server on loopback, both windows in one profile (they share
// local storage and events as the app's two web views do).

import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { API_KEY, artifacts, buildPage, launchBrowser, servePage, startRevlyst } from "./harness.mjs";

let site;
let revlyst;
let browser;
let prefs;
let popover;

const SLUGS = ["orbit-crm", "quill-ai", "tiny-metrics", "no-such-startup"];
const fixture = (slug) => JSON.parse(readFileSync(join(import.meta.dirname, `../fixtures/fake-revlyst/startups/${slug}.json`), "utf8")).data;
const QUILL_MRR = fixture("quill-ai").revenue.mrr;
const GOAL = 10_000;

before(async () => {
  mkdirSync(artifacts, { recursive: true });
  revlyst = await startRevlyst();
  site = await servePage(buildPage(revlyst.url));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  site?.close();
  revlyst?.stop();
});

async function openWindow(label, width, height) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.setViewportSize({ width, height });
  await page.addInitScript({ path: join(import.meta.dirname, "fakeBackend.js") });
  await page.goto(`${site.url}/?window=${label}`);
  page.errors = errors;
  return page;
}

const texts = (page, selector) => page.locator(selector).allTextContents();

/** Reads pixels of a saved PNG by decoding it in the page at scale 1. */
function pixelsOf(page, base64, points) {
  return page.evaluate(
    async ({ base64, points }) => {
      const image = new Image();
      image.src = `data:image/png;base64,${base64}`;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = image.width;
      canvas.height = image.height;
      const ctx = canvas.getContext("2d");
      ctx.drawImage(image, 0, 0);
      return {
        size: [image.width, image.height],
        pixels: points.map(([x, y]) => [...ctx.getImageData(x, y, 1, 1).data]),
      };
    },
    { base64, points },
  );
}

function assertColour(actual, expected, tolerance, what) {
  for (let i = 0; i < expected.length; i++) {
    assert.ok(Math.abs(actual[i] - expected[i]) <= tolerance, `${what}: got ${actual} expected about ${expected}`);
  }
}

const lerp = (a, b, t) => a + (b - a) * t;
const hex = (text) => [1, 3, 5].map((i) => parseInt(text.slice(i, i + 2), 16));
const mix = (from, to, t) => hex(from).map((c, i) => lerp(c, hex(to)[i], t));

describe("Preferences window", () => {
  it("loads the key field, saves a key and adds startups with their status lines", async () => {
    prefs = await openWindow("preferences", 820, 750);
    await prefs.waitForSelector(".prefs-sidebar");
    assert.deepEqual(await texts(prefs, ".prefs-section-btn"), ["General", "API Settings", "Startups", "Help & Feedback", "Developer"]);
    assert.equal(await prefs.textContent(".prefs-heading"), "General");
    await prefs.waitForSelector(".prefs-version-line");
    // Without a system name from the host the line names the platform, never another one.
    await prefs.waitForFunction(() => document.querySelector(".prefs-version-line").textContent.endsWith("Linux"));
    assert.equal(await prefs.textContent(".prefs-version-line"), "Vantly 1.0.2Linux");
    await prefs.screenshot({ path: join(artifacts, "preferences-general.png") });

    await prefs.click(".prefs-section-btn >> text=API Settings");
    assert.equal(await prefs.textContent(".prefs-heading"), "API Settings");
    assert.match(await prefs.textContent(".prefs-paragraph"), /^Bearer token for Revlyst API\. Stored securely in your system keyring\. /);
    const key = prefs.locator(".prefs-key-field input");
    await prefs.waitForFunction(() => document.querySelector(".prefs-key-field input")?.placeholder === "rvl_your_api_key");
    assert.equal(await key.getAttribute("type"), "password");
    await key.fill(API_KEY);
    await prefs.click(".prefs-key-toggle");
    assert.equal(await key.getAttribute("type"), "text");
    await prefs.click("button:has-text('Save Key')");
    await prefs.waitForSelector(".toast-notification >> text=API key saved securely");

    for (const slug of SLUGS) {
      await prefs.fill(".prefs-add-row input", slug);
      await prefs.press(".prefs-add-row input", "Enter");
    }
    await prefs.waitForFunction(() => !document.body.textContent.includes("Connecting..."));
    const rows = await prefs.locator(".prefs-startup-row").evaluateAll((elements) =>
      elements.map((row) => [row.querySelector(".prefs-startup-row-name").textContent, row.querySelector(".prefs-status-line").textContent]),
    );
    assert.deepEqual(rows, [
      ["Orbit CRM", "Connected"],
      ["Quill AI", "Connected"],
      ["Tiny Metrics", "Connected"],
      ["no-such-startup", "Error"],
    ]);
    await prefs.mouse.move(0, 0);
    await prefs.screenshot({ path: join(artifacts, "preferences.png") });
  });

  it("shows the selected startup in full and follows the selector", async () => {
    await prefs.click(".prefs-section-btn >> text=Startups");
    await prefs.waitForSelector(".detail-name");
    assert.equal(await prefs.textContent(".detail-name"), "Orbit CRM");
    assert.equal(await prefs.textContent(".detail-website"), "orbitcrm.io");
    assert.deepEqual(await texts(prefs, ".detail-cell-label"), ["Last 30 days", "All-time Revenue", "Customers", "Active Subs", "Profit Margin", "Founded"]);
    assert.deepEqual(await texts(prefs, ".detail-tech-group-name"), ["frontend", "backend"]);
    // Names as they are spelled, not capitalised word by word by the style sheet.
    const chips = await prefs.locator(".detail-chip").evaluateAll((elements) => elements.map((chip) => chip.innerText));
    assert.ok(chips.includes("Vue.js"), `chips: ${chips}`);
    assert.match(await prefs.locator(".detail-footer-provider").innerText(), /^Verified by Paddle$/);
    assert.match(await prefs.textContent(".detail-footer"), /View on Revlyst →$/);
    await prefs.screenshot({ path: join(artifacts, "startup-detail.png") });

    await prefs.click(".detail-selector-btn");
    assert.deepEqual(await texts(prefs, ".detail-selector-row-name"), ["Orbit CRM", "Quill AI", "Tiny Metrics", "no-such-startup"]);
    await prefs.mouse.click(600, 700); // a mouse-down outside closes the list
    assert.equal(await prefs.locator(".detail-selector-list").count(), 0);
    await prefs.click(".detail-selector-btn");
    await prefs.click(".detail-selector-row >> text=no-such-startup");
    await prefs.waitForSelector(".detail-error-title");
    assert.equal(await prefs.textContent(".detail-notice-text"), "HTTP 404");

    for (const [section, file] of [["Help & Feedback", "preferences-help.png"], ["Developer", "preferences-developer.png"]]) {
      await prefs.click(`.prefs-section-btn >> text=${section}`);
      assert.equal(await prefs.textContent(".prefs-heading"), section);
      await prefs.waitForTimeout(250); // let the section buttons finish their 200 ms transition
      await prefs.screenshot({ path: join(artifacts, file) });
    }
    await prefs.click(".prefs-section-btn >> text=Help & Feedback");
    await prefs.click(".prefs-copy-btn");
    await prefs.waitForSelector(".toast-notification >> text=Email copied to clipboard");
    assert.equal(prefs.errors.length, 0, prefs.errors.join("\n"));
  });
});

describe("Popover window", () => {
  it("shows the cards in growth order after a refresh", async () => {
    popover = await openWindow("main", 310, 580);
    await popover.waitForSelector(".popover-window");
    await popover.click(".popover-refresh");
    await popover.waitForSelector(".popover-startup-card .popover-growth");
    await popover.waitForFunction(() => !document.querySelector(".popover-loading"));
    assert.deepEqual(await texts(popover, ".popover-startup-name"), ["Quill AI", "Tiny Metrics", "no-such-startup", "Orbit CRM"]);
    assert.deepEqual(await texts(popover, ".popover-growth"), ["↑ 28%", "↑ 1%", "↓ 3%"]);
    assert.equal(await popover.locator(".popover-status-error").textContent(), "Connection error");
    await popover.mouse.move(0, 0);
    await popover.screenshot({ path: join(artifacts, "popover.png") });
  });

  it("sets a goal from the card and shows the day streak", async () => {
    const card = popover.locator('.popover-startup-card[data-slug="quill-ai"]');
    await card.locator(".popover-streak").waitFor();
    assert.equal(await card.locator(".popover-streak").textContent(), "🔥 1d");
    await card.locator(".popover-set-goal").click();
    const input = card.locator(".popover-goal-input");
    // The editor opens and takes the focus on the next render; wait for it.
    await popover.waitForFunction(() => document.activeElement?.className === "popover-goal-input", null, { timeout: 5000 });
    assert.equal(await popover.evaluate(() => document.activeElement?.className), "popover-goal-input");
    await input.fill("0");
    await input.press("Enter");
    assert.equal(await card.locator(".popover-goal-editor").count(), 1, "a zero goal keeps the editor open");
    await input.fill(String(GOAL));
    await input.press("Enter");
    await card.locator(".popover-goal-label").waitFor();
    await card.locator(".popover-goal-editor").waitFor({ state: "detached" });
    const percent = Math.round(Math.min(100, (QUILL_MRR / GOAL) * 100));
    assert.equal(await card.locator(".popover-goal-label").textContent(), `${percent}% → $10.0k`);
    // A refresh keeps the cards; only the refresh icon turns.
    await revlyst.program({ slug: "quill-ai", delayMs: 400 });
    await popover.click(".popover-refresh");
    await popover.waitForSelector(".popover-refresh[aria-busy='true']");
    assert.equal(await popover.locator(".popover-loading").count(), 0);
    assert.equal(await popover.locator(".popover-startup-card").count(), 4);
    await popover.waitForSelector(".popover-refresh[aria-busy='false']");
    await revlyst.reset();
    await popover.waitForSelector(".popover-startup-card .popover-goal-label");
    await popover.mouse.move(0, 0);
    await popover.screenshot({ path: join(artifacts, "popover.png") });
  });

  it("saves a share card whose pixels prove the drawing", async () => {
    const path = "/tmp/vantly-share-test.png";
    await popover.evaluate((path) => {
      window.__vantlyTest.savePath = path;
    }, path);
    const card = (slug) => popover.locator(`.popover-startup-card[data-slug="${slug}"]`);

    const saveFor = async (slug) => {
      await card(slug).locator(".popover-share-btn").click();
      await popover.waitForSelector(".popover-toast >> text=✓ Share card saved!");
      const state = await popover.evaluate(() => ({
        file: window.__vantlyTest.files["/tmp/vantly-share-test.png"],
        dialog: window.__vantlyTest.invocations.filter((call) => call.cmd === "plugin:dialog|save").at(-1).args,
      }));
      await popover.waitForSelector(".popover-toast", { state: "detached", timeout: 4000 });
      return state;
    };

    const rising = await saveFor("quill-ai");
    const today = new Date().toISOString().slice(0, 10);
    assert.equal(rising.dialog.defaultPath, `vantly-quill-ai-${today}.png`);
    assert.deepEqual(rising.dialog.filters, [{ name: "Image", extensions: ["png"] }]);

    // Background at x = 45 (between stripes and frame lines), under the vignette.
    const bgX = 45;
    const bgY = 300;
    const base = mix("#10151d", "#18202a", bgX / 1200 / 0.22);
    const t = (Math.hypot(bgX - 504, bgY - 189) - 50) / (936 - 50);
    const vignetteAlpha = lerp(0.03, 0.28, t);
    // Canvas gradients interpolate colour and alpha separately (not premultiplied).
    const background = base.map((c) => lerp(255, 0, t) * vignetteAlpha + c * (1 - vignetteAlpha));
    // Growth badge left of its text; the seal's outer ring at its top, rotated by -0.22.
    const badge = [935, 116];
    const badgeT = ((935 - 928) * 182 + (116 - 74) * 84) / (182 * 182 + 84 * 84);
    const sealTop = [Math.round(1025 + 51 * Math.sin(-0.22)), Math.round(530 - 51 * Math.cos(-0.22))];

    // The goal fill ends at 96 + max(16, 614 f); the track shows past it.
    const fillEnd = 96 + Math.max(16, 614 * Math.min(1, QUILL_MRR / GOAL));
    const fillT = (fillEnd - 3 - 88) / 630;
    const { size, pixels } = await pixelsOf(popover, rising.file, [
      [0, 0],
      [bgX, bgY],
      badge,
      sealTop,
      [Math.floor(fillEnd) - 3, 596],
      [Math.ceil(fillEnd) + 3, 596],
      [770, 580],
      [1198, 2],
    ]);
    assert.deepEqual(size, [1200, 675]);
    assert.equal(pixels[0][3], 0, "the corner outside the radius is transparent");
    assertColour(pixels[1], [...background, 255], 3, "background");
    assertColour(pixels[2], [...mix("#2bc36b", "#10723d", badgeT), 255], 3, "rising badge");
    assertColour(pixels[3], [142, 95, 255].map((c) => c * 0.92 + 20 * 0.08), 12, "seal ring");
    assertColour(pixels[4], [...mix("#eb6e00", "#ff9a3d", fillT), 255], 4, "goal fill before its end");
    assert.ok(pixels[5][0] < 80, `past the fill's end the dark track shows: ${pixels[5]}`);
    assertColour(pixels[6], [30, 37, 46], 10, "streak pill");
    assert.equal(pixels[7][3], 0, "no stripe outside the rounded corner");

    const falling = await saveFor("orbit-crm");
    const fallingPixels = await pixelsOf(popover, falling.file, [badge]);
    assertColour(fallingPixels.pixels[0], [...mix("#ff806a", "#922f21", badgeT), 255], 3, "falling badge");

    await popover.evaluate((file) => {
      const preview = document.createElement("img");
      preview.id = "share-card-preview";
      preview.src = `data:image/png;base64,${file}`;
      document.body.replaceChildren(preview);
    }, rising.file);
    await popover.setViewportSize({ width: 1200, height: 675 });
    await popover.locator("#share-card-preview").screenshot({ path: join(artifacts, "share-card.png"), omitBackground: true });
    assert.equal(popover.errors.length, 0, popover.errors.join("\n"));
  });

  it("logs share-card failures, draws initials when the icon fails, and saves nothing when cancelled", async () => {
    const tiny = fixture("tiny-metrics");
    await revlyst.program({ slug: "tiny-metrics", body: { data: { ...tiny, icon: `${revlyst.url}/icons/missing.png` } } });
    // The previous test left the share card's preview in place of the page.
    await popover.setViewportSize({ width: 310, height: 580 });
    await popover.reload();
    await popover.waitForSelector(".popover-refresh");
    await popover.click(".popover-refresh");
    await popover.waitForSelector(".popover-startup-card .popover-growth");
    await popover.waitForFunction(() => !document.querySelector(".popover-loading"));
    const share = popover.locator('.popover-startup-card[data-slug="tiny-metrics"] .popover-share-btn');
    const logged = (text) =>
      popover.waitForFunction((text) => window.__vantlyTest.logs.some((line) => line.message === text), text, { timeout: 5000 });
    const saves = () => popover.evaluate(() => window.__vantlyTest.invocations.filter((call) => call.cmd === "plugin:fs|write_file").length);

    await popover.evaluate(() => {
      window.__vantlyTest.savePath = null;
    });
    const before = await saves();
    await share.click();
    await logged(`[Vantly] Share card: loading icon from ${revlyst.url}/icons/missing.png`);
    await logged("[Vantly] Share card: icon failed: HTTP 404");
    await popover.waitForFunction(() => window.__vantlyTest.invocations.some((call) => call.cmd === "plugin:dialog|save"));
    await popover.waitForTimeout(200); // a write, if one were coming, follows the dialog at once
    assert.equal(await saves(), before, "a cancelled dialog writes nothing");
    assert.equal(await popover.locator(".popover-toast").count(), 0);

    await popover.evaluate(() => {
      window.__vantlyTest.savePath = "/tmp/vantly-share-fail.png";
      window.__vantlyTest.failures = { "plugin:fs|write_file": "disk full" };
    });
    await share.click();
    await logged("[Vantly] Share card error: disk full");
    assert.equal(await popover.locator(".popover-toast").count(), 0);
    await popover.evaluate(() => {
      window.__vantlyTest.failures = {};
    });
    await revlyst.reset();
  });
});
