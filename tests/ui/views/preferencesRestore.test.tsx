import { cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SettingKey } from "../../../ui/logic/settings";
import { PreferencesView, type PreferencesModel } from "../../../ui/views/PreferencesView";
import { restoredViewState, saveViewState } from "../../../ui/views/preferencesRestore";

beforeEach(() => localStorage.clear());
afterEach(cleanup);

describe("the view state kept for a released Preferences page", () => {
  it.each([
    ["a page the app did not ask to restore", "", { section: "startups", slug: "quill-ai" }, null],
    ["a restored page", "#restore", { section: "startups", slug: "quill-ai" }, { section: "startups", slug: "quill-ai" }],
    ["no startup selected", "#restore", { section: "api", slug: null }, { section: "api", slug: null }],
    ["an unknown section", "#restore", { section: "billing", slug: "quill-ai" }, null],
    ["a slug that is not text", "#restore", { section: "help", slug: 7 }, { section: "help", slug: null }],
    ["nothing kept", "#restore", undefined, null],
  ])("%s", (_, hash, kept, expected) => {
    if (kept !== undefined) localStorage.setItem(SettingKey.preferencesView, JSON.stringify(kept));
    expect(restoredViewState(hash)).toEqual(expected);
  });

  it("reads nothing from a damaged entry", () => {
    localStorage.setItem(SettingKey.preferencesView, "{not json");
    expect(restoredViewState("#restore")).toBeNull();
  });

  it("keeps what is saved for the next page", () => {
    saveViewState({ section: "developer", slug: "tiny-metrics" });
    expect(restoredViewState("#restore")).toEqual({ section: "developer", slug: "tiny-metrics" });
  });
});

describe("the reopened Preferences view", () => {
  function model(overrides: Partial<PreferencesModel>): PreferencesModel {
    return {
      apiKey: "rvl_key", keyLoaded: true, savingKey: false, startups: ["orbit-crm", "quill-ai"], results: new Map(),
      selected: null, addText: "", launchAtLogin: false, notifications: false, verboseLogs: true,
      systemVersion: "Debian 12", appVersion: "1.0.2", toast: null, update: null, updateBusy: false, updateStatus: "idle",
      supportEmail: "support@vantly.app", revlystSiteUrl: "https://revlyst.com", apiKeyPrefix: "rvl",
      setApiKey: vi.fn(), saveKey: vi.fn(), setAddText: vi.fn(), addStartup: vi.fn(), removeStartup: vi.fn(),
      refreshStartup: vi.fn(), select: vi.fn(), toggleLaunchAtLogin: vi.fn(), updateAction: vi.fn(),
      toggleNotifications: vi.fn(), toggleDevLogs: vi.fn(), exportLogs: vi.fn(), copySupportEmail: vi.fn(),
      openUrl: vi.fn(), hideWindow: vi.fn(), startDragging: vi.fn(),
      ...overrides,
    } as PreferencesModel;
  }
  const active = (container: Element) => container.querySelector(".prefs-section-btn.active")?.textContent;

  it("shows the section and startup the closed one showed, and reports every move", () => {
    // What the first page saved as the user moved, and what the page created again reads.
    const saved: string[] = [];
    const first = render(<PreferencesView model={model({ sectionChanged: (id) => saved.push(id) })} />);
    expect(active(first.container)).toBe("General");
    fireEvent.click([...first.container.querySelectorAll(".prefs-section-btn")].find((b) => b.textContent === "Startups")!);
    expect(saved).toEqual(["startups"]);
    saveViewState({ section: "startups", slug: "quill-ai" });
    first.unmount();

    const restored = restoredViewState("#restore")!;
    const again = render(<PreferencesView model={model({ initialSection: restored.section, selected: restored.slug })} />);
    expect(active(again.container)).toBe("Startups");
    expect(again.container.querySelector(".prefs-heading")?.textContent).toBe("Startups");
    expect(again.container.querySelector(".detail-selector-name")?.textContent).toBe("quill-ai");
  });
});
