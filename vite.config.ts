import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { defineConfig } from "vitest/config";

// The same build configuration file the native build reads; VANTLY_CONFIG
// points both at another one.
const configPath = resolve(process.env.VANTLY_CONFIG ?? "config/vantly.json");
const buildConfig = JSON.parse(readFileSync(configPath, "utf8"));

// The platform the interface is built for, as the native layer is compiled
// for the machine it is built on; VANTLY_PLATFORM names another.
const PLATFORMS = ["linux", "macos"];
const platform = process.env.VANTLY_PLATFORM || (process.platform === "darwin" ? "macos" : "linux");
if (!PLATFORMS.includes(platform)) throw new Error(`VANTLY_PLATFORM must be one of ${PLATFORMS.join(", ")}, not ${platform}`);

export default defineConfig({
  root: "assets",
  publicDir: "public",
  base: "/",
  define: {
    __VANTLY_CONFIG__: JSON.stringify(buildConfig),
    __VANTLY_PLATFORM__: JSON.stringify(platform),
  },
  resolve: {
    alias: {
      react: "preact/compat",
      "react-dom": "preact/compat",
    },
  },
  oxc: {
    jsx: { runtime: "automatic", importSource: "preact" },
  },
  server: {
    port: 1420,
    strictPort: true,
    fs: { allow: [".."] },
  },
  build: {
    outDir: "../ui/dist",
    emptyOutDir: true,
    target: "safari16",
    modulePreload: { polyfill: false },
  },
  test: {
    root: ".",
    projects: [
      {
        extends: true,
        test: {
          name: "ui",
          include: ["tests/ui/**/*.test.{ts,tsx}", "ui/**/*.test.{ts,tsx}"],
          environment: "happy-dom",
        },
      },
      {
        // The hosted backend's functions, run offline by convex-test.
        extends: true,
        test: {
          name: "backend",
          include: ["tests/backend/**/*.test.ts"],
          environment: "edge-runtime",
          server: { deps: { inline: ["convex-test"] } },
        },
      },
    ],
  },
});
