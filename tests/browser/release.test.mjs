// The page as a release ships it: only the native transport is inside, and
// opened outside the app it refuses to run instead of standing in for the
// native side (a key kept in local storage, test hooks).

import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { buildReleasePage, launchBrowser, servePage } from "./harness.mjs";

let dist;
let site;
let browser;

before(async () => {
  dist = buildReleasePage();
  site = await servePage(dist);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  site?.close();
});

describe("release page", () => {
  it("holds no trace of the browser stand-in", () => {
    const scripts = readdirSync(join(dist, "assets")).filter((name) => name.endsWith(".js"));
    assert.ok(scripts.length > 0, "the build wrote no script");
    for (const name of scripts) {
      const text = readFileSync(join(dist, "assets", name), "utf8");
      for (const trace of ["__vantly_fake_keychain", "__vantly_fake_identity", "__vantlyTest", "vantly-events"]) {
        assert.ok(!text.includes(trace), `${name} contains ${trace}`);
      }
    }
  });

  it("fails loudly without the native bridge and keeps nothing in local storage", async () => {
    const page = await browser.context.newPage();
    const problems = [];
    page.on("pageerror", (error) => problems.push(error.message));
    page.on("console", (message) => {
      if (message.type() === "error") problems.push(message.text());
    });
    await page.goto(`${site.url}/?window=preferences`);
    await page.waitForTimeout(500);
    const stored = await page.evaluate(() => Object.keys(localStorage));
    assert.ok(
      problems.some((text) => text.includes("native bridge is missing")),
      `no loud failure; saw: ${JSON.stringify(problems)}`,
    );
    assert.deepEqual(
      stored.filter((key) => key.startsWith("__vantly")),
      [],
      "the page kept stand-in data in local storage",
    );
    await page.close();
  });
});
