import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  appWindow,
  bytesToBase64,
  emit,
  fs,
  http,
  invoke,
  listen,
  log,
  resetBridge,
  transport,
  updater,
} from "../../../ui/bridge";
import { frameLocation } from "../../../ui/bridge/log";
import { installFakeBridge } from "../fakeBridge";

describe("bridge over a recording transport", () => {
  it("sends an HTTP request as wire fields and reads the answer back, binary intact", async () => {
    const bridge = installFakeBridge();
    const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 255, 128]);
    bridge.handle("plugin:http|fetch", () => ({
      status: 404,
      statusText: "Not Found",
      url: "https://api.example.test/x",
      headers: [["Content-Type", "image/png"]],
      bodyBase64: bytesToBase64(png),
    }));
    const response = await http("https://api.example.test/x", {
      headers: { Authorization: "Bearer k" },
      body: "é",
      method: "POST",
    });
    expect(bridge.calls("plugin:http|fetch")).toEqual([
      {
        url: "https://api.example.test/x",
        method: "POST",
        headers: [["Authorization", "Bearer k"]],
        bodyBase64: bytesToBase64(new TextEncoder().encode("é")),
      },
    ]);
    expect([response.status, response.ok, response.statusText]).toEqual([404, false, "Not Found"]);
    expect(await response.bytes()).toEqual(png);
    const blob = await response.blob();
    expect(blob.type).toBe("image/png");
    expect(new Uint8Array(await blob.arrayBuffer())).toEqual(png);
  });

  it("passes a rejection through as the host's bare text", async () => {
    const bridge = installFakeBridge();
    bridge.handle("plugin:http|fetch", () => {
      throw "error sending request";
    });
    await expect(http("https://x.test")).rejects.toBe("error sending request");
    await expect(invoke("no_such_command")).rejects.toBe("command no_such_command not found");
  });

  it("delivers events to listeners until they unsubscribe; emit goes through the host", async () => {
    const bridge = installFakeBridge();
    const seen: unknown[] = [];
    const stop = listen("api-key-changed", (payload) => seen.push(payload));
    await emit("api-key-changed", "k1");
    await Promise.resolve();
    expect(bridge.calls("plugin:event|emit")).toEqual([{ event: "api-key-changed", payload: "k1" }]);
    stop();
    bridge.fire("api-key-changed", "k2");
    expect(seen).toEqual(["k1"]);
  });

  it("reports focus changes of its own window", () => {
    const bridge = installFakeBridge();
    const focus: [boolean, number | undefined][] = [];
    appWindow.onFocusChanged((focused, shown) => focus.push([focused, shown]));
    bridge.fire("window-focus", { focused: true });
    bridge.fire("window-focus", { focused: false, shown: 2 });
    expect(focus).toEqual([
      [true, undefined],
      [false, 2],
    ]);
  });

  it("writes files as Base64", async () => {
    const bridge = installFakeBridge();
    bridge.handle("plugin:fs|write_file", () => null);
    await fs.writeFile("/tmp/a.png", new Uint8Array([1, 2, 3]));
    expect(bridge.calls("plugin:fs|write_file")).toEqual([{ path: "/tmp/a.png", dataBase64: "AQID" }]);
  });

  it("forwards log records with level and the caller's location", async () => {
    const bridge = installFakeBridge();
    function reportSomething() {
      log.warn("careful");
    }
    reportSomething();
    const [record] = bridge.calls("plugin:log|log");
    expect(record.level).toBe(4);
    expect(record.message).toBe("careful");
    expect(record.location).toMatch(/^reportSomething@.*bridge\.test\.ts:\d+:\d+$/);
  });

  it("runs an update's download with its progress events and stops listening after", async () => {
    const bridge = installFakeBridge();
    bridge.handle("plugin:updater|check", () => ({
      rid: 7,
      currentVersion: "1.0.2",
      version: "1.1.0",
      date: null,
      body: "notes",
      rawJson: {},
    }));
    bridge.handle("plugin:updater|download", () => {
      bridge.fire("updater-download", { event: "Started", data: { contentLength: 10 } });
      bridge.fire("updater-download", { event: "Progress", data: { chunkLength: 10 } });
      bridge.fire("updater-download", { event: "Finished" });
      return null;
    });
    const update = await updater.check();
    const events: string[] = [];
    await update!.download((event) => events.push(event.event));
    bridge.fire("updater-download", { event: "Finished" });
    expect(update!.version).toBe("1.1.0");
    expect(bridge.calls("plugin:updater|download")).toEqual([{ rid: 7 }]);
    expect(events).toEqual(["Started", "Progress", "Finished"]);
    bridge.handle("plugin:updater|check", () => null);
    expect(await updater.check()).toBeNull();
  });
});

describe("caller locations", () => {
  it.each([
    ["WebKit", "writeLog@app://localhost/assets/index.js:1:200\nlogInfo@app://localhost/assets/index.js:2:30\nfetchAll@app://localhost/assets/index.js:9:41", 2, "fetchAll@app://localhost/assets/index.js:9:41"],
    ["WebKit anonymous", "writeLog@a.js:1:2\n@a.js:3:4\nmap@[native code]", 1, "@a.js:3:4"],
    ["WebKit native", "writeLog@a.js:1:2\nmap@[native code]", 1, undefined],
    ["Chromium", "Error\n    at writeLog (http://127.0.0.1:5/a.js:1:2)\n    at fetchAll (http://127.0.0.1:5/a.js:3:4)", 1, "fetchAll@http://127.0.0.1:5/a.js:3:4"],
    ["Chromium anonymous", "Error\n    at writeLog (a.js:1:2)\n    at http://h/a.js:5:6", 1, "@http://h/a.js:5:6"],
    ["Chromium eval", "Error\n    at writeLog (a.js:1:2)\n    at caller (eval at evaluate (:234:30), <anonymous>:1:40)", 1, "caller@<anonymous>:1:40"],
    ["too shallow", "Error\n    at writeLog (a.js:1:2)", 3, undefined],
  ])("%s", (_name, stack, depth, expected) => {
    expect(frameLocation(stack, depth)).toBe(expected);
  });
});

describe("native transport", () => {
  afterEach(() => {
    delete window.__vantly;
    resetBridge();
  });

  it("is chosen when the host's global exists, and takes over its event entry", async () => {
    resetBridge();
    const calls: unknown[] = [];
    window.__vantly = {
      label: "preferences",
      invoke: async (cmd, args) => (calls.push([cmd, args]), "ok"),
      receive: () => {},
    };
    expect(transport().label).toBe("preferences");
    expect(await invoke("get_macos_version")).toBe("ok");
    expect(calls).toEqual([["get_macos_version", null]]);
    const seen: unknown[] = [];
    listen("startups-changed", (payload, source) => seen.push([payload, source]));
    window.__vantly.receive("startups-changed", null, "main");
    expect(seen).toEqual([[null, "main"]]);
  });
});

describe("browser transport", () => {
  let server: Server;
  let base: string;

  beforeEach(async () => {
    resetBridge();
    localStorage.clear();
    window.__vantlyTest = undefined;
    server = createServer((request, response) => {
      response.setHeader("Access-Control-Allow-Origin", "*");
      response.setHeader("Access-Control-Allow-Headers", "*");
      if (request.method === "OPTIONS") return response.end();
      response.setHeader("Content-Type", "application/octet-stream");
      response.end(Buffer.from([0, 1, 254, 255, ...Buffer.from(String(request.headers.authorization))]));
    });
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });

  afterEach(() => {
    server.close();
    resetBridge();
  });

  it("keeps keys per scope like the host's key store", async () => {
    await invoke("store_secure_api_key", { apiKey: "rvl_a", scope: " id::me@x " });
    await invoke("store_secure_api_key", { apiKey: "   " });
    expect(await invoke("load_secure_api_key", { scope: "id::me@x" })).toBe("rvl_a");
    expect(await invoke("load_secure_api_key", { scope: "  " })).toBeNull();
    await invoke("clear_secure_api_key", { scope: "id::me@x" });
    expect(await invoke("load_secure_api_key", { scope: "id::me@x" })).toBeNull();
    await expect(invoke("store_secure_api_key", { scope: null })).rejects.toMatch(/^invalid args `apiKey`/);
  });

  it("fetches for real, binary bodies intact", async () => {
    const response = await http(`${base}/image`, { headers: { Authorization: "Bearer t" } });
    const bytes = await response.bytes();
    expect(response.status).toBe(200);
    expect([...bytes.slice(0, 4)]).toEqual([0, 1, 254, 255]);
    expect(new TextDecoder().decode(bytes.slice(4))).toBe("Bearer t");
  });

  it("answers dialogs and failures from the test hooks and records what it did", async () => {
    window.__vantlyTest = { savePath: "/tmp/out.log", failures: { get_macos_version: "boom" } };
    expect(await invoke("plugin:dialog|save", { defaultPath: "vantly-logs.log" })).toBe("/tmp/out.log");
    await expect(invoke("get_macos_version")).rejects.toBe("boom");
    await fs.writeFile("/tmp/out.log", "hi");
    expect(window.__vantlyTest.files).toEqual({ "/tmp/out.log": "aGk=" });
    window.__vantlyTest.savePath = null;
    await expect(invoke("export_logs")).rejects.toBe("Export cancelled");
  });

  it("delivers an emitted event to its own page after the call returns", async () => {
    vi.useFakeTimers();
    try {
      const seen: unknown[] = [];
      listen("api-key-changed", (payload) => seen.push(payload));
      await emit("api-key-changed", "k");
      expect(seen).toEqual([]);
      await vi.runAllTimersAsync();
      expect(seen).toEqual(["k"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("takes the window label from the address", () => {
    window.history.replaceState(null, "", "/?window=preferences");
    expect(transport().label).toBe("preferences");
    resetBridge();
    window.history.replaceState(null, "", "/");
    expect(transport().label).toBe("main");
  });
});
