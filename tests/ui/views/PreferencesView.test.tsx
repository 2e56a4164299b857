import { cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PreferencesView, type PreferencesModel } from "../../../ui/views/PreferencesView";
import { connected, failed } from "./fixtures";

afterEach(cleanup);

function model(overrides: Partial<PreferencesModel> = {}): PreferencesModel {
  const actions = Object.fromEntries(
    [
      "setApiKey", "saveKey", "setAddText", "addStartup", "removeStartup", "refreshStartup", "select", "toggleLaunchAtLogin",
      "updateAction", "toggleNotifications", "toggleDevLogs", "exportLogs", "copySupportEmail", "openUrl", "hideWindow", "startDragging",
    ].map((name) => [name, vi.fn()]),
  );
  return {
    apiKey: "rvl_key",
    keyLoaded: true,
    savingKey: false,
    startups: [],
    results: new Map(),
    selected: null,
    addText: "",
    launchAtLogin: false,
    notifications: false,
    verboseLogs: true,
    systemVersion: "macOS 14.5",
    appVersion: "1.0.2",
    toast: null,
    update: null,
    updateBusy: false,
    updateStatus: "idle",
    supportEmail: "support@vantly.app",
    revlystSiteUrl: "https://revlyst.com",
    apiKeyPrefix: "rvl",
    ...(actions as object),
    ...overrides,
  } as PreferencesModel;
}

const open = (container: Element, label: string) =>
  fireEvent.click([...container.querySelectorAll(".prefs-section-btn")].find((b) => b.textContent === label)!);

describe("window frame", () => {
  it("drags from empty areas of the sidebar and header bar, never from controls", () => {
    const m = model();
    const { container } = render(<PreferencesView model={m} />);
    const cases: [Element, number, boolean][] = [
      [container.querySelector(".prefs-section-list")!, 0, true],
      [container.querySelector(".prefs-heading")!, 0, true],
      [container.querySelector(".prefs-section-btn span")!, 0, false],
      [container.querySelector(".prefs-close-dot")!, 0, false],
      [container.querySelector(".prefs-sidebar")!, 2, false],
    ];
    for (const [target, button, drags] of cases) {
      (m.startDragging as ReturnType<typeof vi.fn>).mockClear();
      fireEvent.mouseDown(target, { button });
      expect(m.startDragging).toHaveBeenCalledTimes(drags ? 1 : 0);
    }
  });

  it("moves the close dot and a Show sidebar button into the header bar when the sidebar hides", () => {
    const m = model();
    const { container } = render(<PreferencesView model={m} />);
    fireEvent.click(container.querySelector("[title='Hide sidebar']")!);
    expect(container.querySelector(".prefs-sidebar")).toBeNull();
    const header = container.querySelector(".prefs-header")!;
    expect([...header.children].map((el) => el.className || el.getAttribute("title"))).toEqual([
      "prefs-close-dot",
      "prefs-sidebar-btn",
      "prefs-heading",
    ]);
    expect(header.querySelector(".prefs-sidebar-btn")!.getAttribute("title")).toBe("Show sidebar");
    fireEvent.click(header.querySelector(".prefs-close-dot")!);
    expect(m.hideWindow).toHaveBeenCalledOnce();
    fireEvent.click(header.querySelector(".prefs-sidebar-btn")!);
    expect(container.querySelector(".prefs-sidebar")).not.toBeNull();
  });

  it.each([
    ["success", "toast-notification", "API key saved securely"],
    ["error", "toast-notification toast-error", "Failed to save API key"],
  ] as const)("shows a %s toast", (type, className, message) => {
    const { container } = render(<PreferencesView model={model({ toast: { type, message } })} />);
    const toast = container.querySelector(".toast-notification")!;
    expect(toast.className).toBe(className);
    expect(toast.textContent).toBe(message);
  });
});

describe("General", () => {
  it("tightens the version digits and drives the update button by state", () => {
    const { container, rerender } = render(<PreferencesView model={model()} />);
    const tight = [...container.querySelectorAll(".prefs-version-line .prefs-tight")].map((el) => el.textContent);
    expect(tight).toEqual(["1.0.2", "14.5"]);
    expect(container.querySelector(".prefs-version-line")!.textContent).toBe("Vantly 1.0.2macOS 14.5");
    const button = () => container.querySelector<HTMLButtonElement>(".prefs-update-btn")!;
    expect([button().textContent, button().disabled]).toEqual(["Check for updates", false]);
    rerender(<PreferencesView model={model({ updateStatus: "checking" })} />);
    expect([button().textContent, button().disabled]).toEqual(["Checking...", true]);
    rerender(<PreferencesView model={model({ update: { version: "1.2.0" }, updateStatus: "available", updateBusy: true })} />);
    expect([button().textContent, button().disabled]).toEqual(["Update Now", true]);
  });

  it("leaves the switches to the logic: a click asks, the state shows", () => {
    const m = model();
    const { container } = render(<PreferencesView model={m} />);
    const [launch, notifications] = container.querySelectorAll<HTMLInputElement>(".toggle-switch input");
    fireEvent.click(notifications);
    expect(m.toggleNotifications).toHaveBeenCalledOnce();
    expect(notifications.checked).toBe(false);
    fireEvent.click(launch);
    expect(m.toggleLaunchAtLogin).toHaveBeenCalledOnce();
  });
});

describe("API Settings", () => {
  it("shows the loading placeholder, then the sample key; Save Key reads Saving... while saving", () => {
    const { container, rerender } = render(<PreferencesView model={model({ keyLoaded: false, apiKey: "" })} />);
    open(container, "API Settings");
    const input = () => container.querySelector<HTMLInputElement>(".prefs-key-field input")!;
    const save = () => container.querySelector<HTMLButtonElement>(".prefs-save-row button")!;
    expect([input().placeholder, input().disabled, save().disabled]).toEqual(["Loading secure key...", true, true]);
    rerender(<PreferencesView model={model({ apiKey: "" })} />);
    expect([input().placeholder, input().disabled, save().textContent]).toEqual(["rvl_your_api_key", false, "Save Key"]);
    rerender(<PreferencesView model={model({ savingKey: true })} />);
    expect([input().disabled, save().textContent, save().disabled]).toEqual([true, "Saving...", true]);
  });

  it("says the key is kept in the system keyring", () => {
    const { container } = render(<PreferencesView model={model()} />);
    open(container, "API Settings");
    expect(container.querySelector(".prefs-paragraph")!.textContent).toBe(
      "Bearer token for Revlyst API. Stored securely in your system keyring. Generate in developer dashboard.",
    );
  });

  it("keeps the key shown while another section is open", () => {
    const { container } = render(<PreferencesView model={model()} />);
    const input = () => container.querySelector<HTMLInputElement>(".prefs-key-field input")!;
    open(container, "API Settings");
    expect(input().type).toBe("password");
    fireEvent.click(container.querySelector(".prefs-key-toggle")!);
    expect(input().type).toBe("text");
    open(container, "General");
    open(container, "API Settings");
    expect([input().type, container.querySelector(".prefs-key-toggle")!.getAttribute("title")]).toEqual(["text", "Hide key"]);
  });

  it("lists the startups with their status lines in list order", () => {
    const results = new Map([
      ["a", connected("a", { name: "Alpha" })],
      ["b", failed("b")],
      ["c", { slug: "c", status: "loading" as const, data: null }],
    ]);
    const m = model({ startups: ["a", "b", "c", "d"], results });
    const { container } = render(<PreferencesView model={m} />);
    open(container, "API Settings");
    const rows = [...container.querySelectorAll(".prefs-startup-row")].map((row) => [
      row.querySelector(".prefs-startup-row-name")!.textContent,
      row.querySelector(".prefs-status-line")!.textContent,
      row.querySelector(".status-dot")?.className ?? null,
    ]);
    expect(rows).toEqual([
      ["Alpha", "Connected", "status-dot status-dot-connected"],
      ["b", "Error", "status-dot status-dot-error"],
      ["c", "Connecting...", null],
      ["d", "Not checked", null],
    ]);
    expect(container.querySelectorAll(".prefs-startup-row .animate-spin")).toHaveLength(1);
    fireEvent.click(container.querySelectorAll("[title='Remove']")[1]);
    expect(m.removeStartup).toHaveBeenCalledWith("b");
    const add = container.querySelector<HTMLInputElement>(".prefs-add-row input")!;
    fireEvent.keyDown(add, { key: "Enter" });
    expect(m.addStartup).toHaveBeenCalledOnce();
    expect(container.querySelector(".prefs-code-chip")!.textContent).toBe("revlyst.com/startup/slug");
  });

  it("opens the developer dashboard outside", () => {
    const m = model();
    const { container } = render(<PreferencesView model={m} />);
    open(container, "API Settings");
    fireEvent.click(container.querySelector(".prefs-link")!);
    expect(m.openUrl).toHaveBeenCalledWith("https://revlyst.com/dashboard-dev");
  });
});

describe("Developer and Help", () => {
  it.each([
    [true, "Save diagnostics to share with support", "prefs-dev-switch on"],
    [false, "Export standard logs or enable verbose app logs for more detail", "prefs-dev-switch"],
  ])("verbose logs %s", (verboseLogs, subtitle, switchClass) => {
    const m = model({ verboseLogs });
    const { container } = render(<PreferencesView model={m} />);
    open(container, "Developer");
    expect(container.querySelectorAll(".prefs-row-subtitle")[1].textContent).toBe(subtitle);
    expect(container.querySelector(".prefs-dev-switch")!.className).toBe(switchClass);
    fireEvent.click(container.querySelector(".prefs-export-btn")!);
    expect(m.exportLogs).toHaveBeenCalledOnce();
  });

  it("shows the support address and copies it", () => {
    const m = model();
    const { container } = render(<PreferencesView model={m} />);
    open(container, "Help & Feedback");
    expect(container.querySelector(".prefs-heading")!.textContent).toBe("Help & Feedback");
    expect(container.querySelector(".prefs-support-address")!.textContent).toBe("support@vantly.app");
    fireEvent.click(container.querySelector(".prefs-copy-btn")!);
    expect(m.copySupportEmail).toHaveBeenCalledOnce();
  });
});
