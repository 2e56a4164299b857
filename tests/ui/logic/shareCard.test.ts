import { describe, expect, it } from "vitest";
import { saveShareCard, type ShareCardIo } from "../../../ui/logic/shareCard";

/** Records the share card's steps as text, in order. */
function recorder(overrides: Partial<ShareCardIo> = {}) {
  const steps: string[] = [];
  const io: ShareCardIo = {
    loadIcon: async (source) => `blob:${source}`,
    saveDialog: async ({ defaultPath }) => (steps.push(`dialog ${defaultPath}`), "/tmp/card.png"),
    writeFile: async (path, bytes) => void steps.push(`write ${path} ${bytes.length}`),
    logInfo: (message) => steps.push(`info ${message}`),
    logWarn: (message) => steps.push(`warn ${message}`),
    logError: (message) => steps.push(`error ${message}`),
    ...overrides,
  };
  const host = {
    setInProgress: (on: boolean) => steps.push(`in progress ${on}`),
    showToast: (text: string, ms: number) => steps.push(`toast ${text} ${ms}`),
  };
  const render = async (icon: string | null) => (steps.push(`draw ${icon}`), new Uint8Array(3));
  return { steps, io, host, render };
}

const request = { icon: "https://img.test/a.png", fileName: "vantly-a-2026-03-02.png" };

describe("saving a share card", () => {
  it.each<[string, Partial<ShareCardIo>, string[]]>([
    ["saved", {}, [
      "info Share card: loading icon from https://img.test/a.png", "draw blob:https://img.test/a.png", "in progress true",
      "dialog vantly-a-2026-03-02.png", "write /tmp/card.png 3", "toast ✓ Share card saved! 2500", "info Share card saved to /tmp/card.png", "in progress false",
    ]],
    ["icon fails: initials", { loadIcon: async () => { throw new Error("HTTP 404"); } }, [
      "info Share card: loading icon from https://img.test/a.png", "warn Share card: icon failed: HTTP 404", "draw null", "in progress true",
      "dialog vantly-a-2026-03-02.png", "write /tmp/card.png 3", "toast ✓ Share card saved! 2500", "info Share card saved to /tmp/card.png", "in progress false",
    ]],
    ["cancelled", { saveDialog: async () => null }, [
      "info Share card: loading icon from https://img.test/a.png", "draw blob:https://img.test/a.png", "in progress true", "in progress false",
    ]],
    ["write fails", { writeFile: async () => { throw "disk full"; } }, [
      "info Share card: loading icon from https://img.test/a.png", "draw blob:https://img.test/a.png", "in progress true",
      "dialog vantly-a-2026-03-02.png", "error Share card error: disk full", "in progress false",
    ]],
  ])("%s", async (_name, overrides, expected) => {
    const { steps, io, host, render } = recorder(overrides);
    await saveShareCard(request, render, host, io);
    expect(steps).toEqual(expected);
  });
});
