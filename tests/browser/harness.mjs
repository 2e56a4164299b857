// The browser layer's fixtures: the page built against a loopback
// configuration, a static server for it, the fake Revlyst server, and a
// headless Chromium with a fresh profile.

import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { chromium } from "playwright-core";

export const repo = resolve(import.meta.dirname, "../..");
export const artifacts = join(repo, "test-artifacts");

export const API_KEY = "rvl_browser_test_key";

const MEDIA_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".json": "application/json",
};

// The test files run at once and each builds its page into a folder of its
// own; left on, Vite's lock refuses a second build of the project while the
// first is still going, whichever folders they write.
const BUILD_FLAGS = ["--logLevel", "warn", "--bypass-lock"];

/**
 * Builds the page with the test configuration into a folder of its own, with
 * the in-page stand-in for the native side. The Revlyst address is compiled
 * in, so the fake server starts first.
 */
export function buildPage(revlystUrl) {
  const out = join(repo, "build-browser");
  const config = JSON.parse(readFileSync(join(repo, "config/vantly.json"), "utf8"));
  config.revlyst.apiBaseUrl = revlystUrl;
  config.brandIconCdn = `${revlystUrl}/icons`;
  const configPath = join(out, "vantly.browser.json");
  spawnSync("mkdir", ["-p", out]);
  writeFileSync(configPath, JSON.stringify(config, null, 2));
  const built = spawnSync("npx", ["vite", "build", ...BUILD_FLAGS, "--outDir", join(out, "dist"), "--emptyOutDir"], {
    cwd: repo,
    env: { ...process.env, VANTLY_CONFIG: configPath, VANTLY_BROWSER_STANDIN: "1" },
    stdio: "inherit",
  });
  if (built.status !== 0) throw new Error("vite build failed");
  return join(out, "dist");
}

/** Builds the page as a release does, from the shipped configuration, into a folder of its own. */
export function buildReleasePage() {
  const out = join(repo, "build-browser-release");
  const env = { ...process.env, VANTLY_CONFIG: join(repo, "config/vantly.json") };
  delete env.VANTLY_BROWSER_STANDIN;
  const built = spawnSync("npx", ["vite", "build", ...BUILD_FLAGS, "--outDir", out, "--emptyOutDir"], {
    cwd: repo,
    env,
    stdio: "inherit",
  });
  if (built.status !== 0) throw new Error("vite build failed");
  return out;
}

/** Serves the built page on a loopback port; unknown paths get the page. */
export function servePage(root) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://localhost").pathname);
    let file = join(root, path);
    if (!file.startsWith(root) || !existsSync(file) || statSync(file).isDirectory()) file = join(root, "index.html");
    res.writeHead(200, { "Content-Type": MEDIA_TYPES[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  return new Promise((done) =>
    server.listen(0, "127.0.0.1", () => done({ url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() })),
  );
}

/** Starts the fake Revlyst server, which requires the test key. */
export function startRevlyst() {
  const child = spawn(
    process.execPath,
    [join(repo, "tests/fixtures/fake-revlyst/server.mjs"), "--port", "0", "--api-key", API_KEY],
    { stdio: ["ignore", "pipe", "inherit"] },
  );
  let base = "";
  const control = async (path, body) => {
    const res = await fetch(base + path, { method: body === undefined ? "GET" : "POST", body: body && JSON.stringify(body) });
    return res.json();
  };
  return new Promise((done, fail) => {
    child.once("error", fail);
    child.once("exit", (code) => fail(new Error(`fake Revlyst exited with ${code}`)));
    child.stdout.once("data", (line) => {
      base = JSON.parse(String(line)).url;
      done({
        url: base,
        program: (program) => control("/__control", program),
        reset: () => control("/__reset", {}),
        requests: () => control("/__requests"),
        stop: () => {
          child.removeAllListeners("exit");
          child.kill("SIGTERM");
        },
      });
    });
  });
}

/** A headless Chromium with a profile of its own, at device scale 1. */
export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), "vantly-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    deviceScaleFactor: 1,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
