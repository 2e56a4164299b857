// The Preferences window: a sidebar with five sections, a header bar that
// drags the frameless window, the toast, and the active section.

import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import {
  BuildingIcon,
  CheckIcon,
  CopyIcon,
  CrossIcon,
  EyeIcon,
  EyeOffIcon,
  GearIcon,
  HelpIcon,
  KeyIcon,
  RefreshIcon,
  SidebarGlyph,
  TerminalIcon,
  TrashIcon,
} from "./icons";
import { platformTexts } from "../platform";
import { RemoteImage, type StartupResult, type StartupResults } from "./logic";
import type { HistoryChartProps } from "./HistoryChart";
import { StartupDetail } from "./StartupDetail";
import { updateTexts, type UpdateStatus } from "./updateStatus";
import { versionParts } from "./versionLine";

export type SectionId = "general" | "api" | "startups" | "help" | "developer";

export const SECTIONS: { id: SectionId; label: string; Icon: typeof GearIcon }[] = [
  { id: "general", label: "General", Icon: GearIcon },
  { id: "api", label: "API Settings", Icon: KeyIcon },
  { id: "startups", label: "Startups", Icon: BuildingIcon },
  { id: "help", label: "Help & Feedback", Icon: HelpIcon },
  { id: "developer", label: "Developer", Icon: TerminalIcon },
];

export interface PreferencesToast {
  message: string;
  type: "success" | "error";
  /** Changes with every toast, so a replacing toast enters afresh. */
  id?: number;
}

/** Everything the Preferences window shows and does, as the logic layer provides it. */
export interface PreferencesModel {
  /** The section shown first; General when absent. */
  initialSection?: SectionId;
  /** Told of every section the user moves to. */
  sectionChanged?: (section: SectionId) => void;
  apiKey: string;
  keyLoaded: boolean;
  savingKey: boolean;
  startups: string[];
  results: StartupResults;
  selected: string | null;
  addText: string;
  launchAtLogin: boolean;
  notifications: boolean;
  verboseLogs: boolean;
  systemVersion: string;
  appVersion: string;
  toast: PreferencesToast | null;
  update: { version: string } | null;
  updateBusy: boolean;
  updateStatus: UpdateStatus;
  supportEmail: string;
  revlystSiteUrl: string;
  apiKeyPrefix: string;
  /** "Hide Figures" and "Show in panel": the setting's stored value and its choices. */
  figuresHidden?: boolean;
  panelFigure?: string;
  panelChoices?: { value: string; label: string }[];
  /** The selected startup's history chart. */
  history?: HistoryChartProps;

  setApiKey(text: string): void;
  saveKey(): void;
  setAddText(text: string): void;
  addStartup(): void;
  removeStartup(slug: string): void;
  refreshStartup(slug: string): void;
  select(slug: string): void;
  toggleLaunchAtLogin(): void;
  updateAction(): void;
  toggleNotifications(): void;
  toggleDevLogs(): void;
  exportLogs(): void;
  copySupportEmail(): void;
  openUrl(url: string): void;
  hideWindow(): void;
  startDragging(): void;
  toggleFiguresHidden?(): void;
  choosePanelFigure?(value: string): void;
}

// A mouse-down on these starts no drag: they are the window's controls.
const INTERACTIVE = "button, input, select, textarea, a, label, [role='button']";

function dragFrom(model: PreferencesModel, exclude: string) {
  return (event: MouseEvent) => {
    if (event.button !== 0) return;
    const target = event.target as Element | null;
    if (target?.closest?.(exclude)) return;
    event.preventDefault();
    model.startDragging();
  };
}

function CloseDot({ onClick }: { onClick: () => void }) {
  return (
    <button class="prefs-close-dot" aria-label="Close" onClick={onClick}>
      <CrossIcon size={6} strokeWidth={4} />
    </button>
  );
}

function SidebarButton({ shown, onClick }: { shown: boolean; onClick: () => void }) {
  return (
    <button class="prefs-sidebar-btn" title={shown ? "Hide sidebar" : "Show sidebar"} onClick={onClick}>
      <SidebarGlyph />
    </button>
  );
}

function Toggle({ checked, onClick }: { checked: boolean; onClick: (event: Event) => void }) {
  return (
    <label class="toggle-switch">
      <input type="checkbox" checked={checked} onClick={onClick} onChange={() => {}} />
      <span class="toggle-slider" />
    </label>
  );
}

function Row({ title, subtitle, subtitleClass = "prefs-row-subtitle", titleClass = "prefs-row-title", children }: {
  title: string;
  subtitle?: ComponentChildren;
  subtitleClass?: string;
  titleClass?: string;
  children?: ComponentChildren;
}) {
  return (
    <div class="settings-row">
      <div>
        <div class={titleClass}>{title}</div>
        {subtitle && <div class={subtitleClass}>{subtitle}</div>}
      </div>
      {children}
    </div>
  );
}

function Tightened({ text }: { text: string }) {
  return (
    <>
      {versionParts(text).map((part, index) => (part.tight ? <span key={index} class="prefs-tight">{part.text}</span> : part.text))}
    </>
  );
}

function GeneralSection({ model }: { model: PreferencesModel }) {
  const texts = updateTexts(model.updateStatus, model.update);
  const updateDisabled = model.updateBusy || model.updateStatus === "checking";
  return (
    <div class="prefs-section general">
      <div class="prefs-version-line">
        <span>
          Vantly <span class="prefs-tight">{model.appVersion}</span>
        </span>
        <span>
          <Tightened text={model.systemVersion} />
        </span>
      </div>
      <div class="settings-card">
        <Row title="Launch on startup">
          <Toggle
            checked={model.launchAtLogin}
            onClick={(event) => {
              event.preventDefault();
              model.toggleLaunchAtLogin();
            }}
          />
        </Row>
        <div class="settings-divider" />
        <Row title="App updates" subtitle={texts.status}>
          <button class="prefs-update-btn" disabled={updateDisabled} onClick={() => model.updateAction()}>
            {texts.button}
          </button>
        </Row>
        <div class="settings-divider" />
        <Row title="Notifications" subtitle="MRR milestones & growth alerts">
          <Toggle
            checked={model.notifications}
            onClick={(event) => {
              event.preventDefault();
              model.toggleNotifications();
            }}
          />
        </Row>
        {model.panelChoices && (
          <>
            <div class="settings-divider" />
            <Row title="Show in panel" subtitle="Beside the tray icon, where the panel shows labels">
              <select
                class="prefs-select"
                value={model.panelFigure}
                onChange={(event) => model.choosePanelFigure?.(event.currentTarget.value)}
              >
                {model.panelChoices.map((choice) => (
                  <option key={choice.value} value={choice.value}>
                    {choice.label}
                  </option>
                ))}
              </select>
            </Row>
            <div class="settings-divider" />
            <Row title="Hide figures" subtitle="Amounts read $••• in the popover, the panel and its tooltip">
              <Toggle
                checked={Boolean(model.figuresHidden)}
                onClick={(event) => {
                  event.preventDefault();
                  model.toggleFiguresHidden?.();
                }}
              />
            </Row>
          </>
        )}
      </div>
    </div>
  );
}

const STATUS_LINES: Record<StartupResult["status"] | "none", { dot?: string; text: string; class: string }> = {
  connected: { dot: "status-dot status-dot-connected", text: "Connected", class: "prefs-status-connected" },
  error: { dot: "status-dot status-dot-error", text: "Error", class: "prefs-status-error" },
  loading: { text: "Connecting...", class: "prefs-status-loading" },
  none: { text: "Not checked", class: "prefs-status-unchecked" },
};

function StartupRow({ slug, result, model }: { slug: string; result: StartupResult | undefined; model: PreferencesModel }) {
  const line = STATUS_LINES[result?.status ?? "none"];
  const data = result?.data;
  return (
    <div class="prefs-startup-row" data-slug={slug}>
      <div class="prefs-startup-row-left">
        <RemoteImage
          src={data?.icon}
          alt={data?.name || slug}
          class="prefs-row-icon"
          fallback={<div class="prefs-row-icon prefs-row-icon-fallback" />}
        />
        <div style={{ minWidth: 0 }}>
          <div class="prefs-startup-row-name">{data?.name || slug}</div>
          <div class={`prefs-status-line ${line.class}`}>
            {line.dot && <span class={line.dot} />}
            <span>{line.text}</span>
          </div>
        </div>
      </div>
      <div class="prefs-startup-row-actions">
        <button class="prefs-icon-btn" title="Refresh" onClick={() => model.refreshStartup(slug)}>
          <RefreshIcon size={14} class={result?.status === "loading" ? "animate-spin" : undefined} />
        </button>
        <button class="prefs-icon-btn remove" title="Remove" onClick={() => model.removeStartup(slug)}>
          <TrashIcon size={14} />
        </button>
      </div>
    </div>
  );
}

function ApiSection({ model, showKey, setShowKey }: { model: PreferencesModel; showKey: boolean; setShowKey(shown: boolean): void }) {
  const site = model.revlystSiteUrl.replace(/\/$/, "");
  const dashboard = `${site}/dashboard-dev`;
  let host = site;
  try {
    host = new URL(site).host;
  } catch {
    // A bare host name in the configuration is shown as it is.
  }
  const keyDisabled = !model.keyLoaded || model.savingKey;
  return (
    <div class="prefs-section">
      <div class="settings-card">
        <div class="settings-row prefs-column-row">
          <div class="prefs-card-heading">API Key</div>
          <p class="prefs-paragraph">
            Bearer token for Revlyst API. {platformTexts.keyStorage}. Generate in{" "}
            <a
              class="prefs-link"
              href={dashboard}
              onClick={(event) => {
                event.preventDefault();
                model.openUrl(dashboard);
              }}
            >
              developer dashboard
            </a>
            .
          </p>
          <div class="prefs-key-field">
            <input
              class="accent-input"
              type={showKey ? "text" : "password"}
              value={model.apiKey}
              placeholder={model.keyLoaded ? `${model.apiKeyPrefix}_your_api_key` : "Loading secure key..."}
              disabled={keyDisabled}
              onInput={(event) => model.setApiKey(event.currentTarget.value)}
            />
            <button class="prefs-key-toggle" title={showKey ? "Hide key" : "Show key"} onClick={() => setShowKey(!showKey)}>
              {showKey ? <EyeOffIcon size={16} strokeWidth={1.8} /> : <EyeIcon size={16} strokeWidth={1.8} />}
            </button>
          </div>
          <div class="prefs-save-row">
            <button class="accent-btn" disabled={keyDisabled} onClick={() => model.saveKey()}>
              {model.savingKey ? "Saving..." : "Save Key"}
            </button>
          </div>
        </div>
      </div>
      <div class="settings-card">
        <div class="settings-row prefs-column-row wide-gap">
          <div class="prefs-card-heading">Startups</div>
          <p class="prefs-paragraph">
            Add startup slugs from Revlyst:{" "}
            <code class="prefs-code-chip">
              {host}/startup/<b>slug</b>
            </code>
          </p>
          <div class="prefs-add-row">
            <input
              class="accent-input"
              type="text"
              placeholder="e.g. shipfast"
              value={model.addText}
              onInput={(event) => model.setAddText(event.currentTarget.value)}
              onKeyDown={(event) => {
                if (event.key === "Enter") model.addStartup();
              }}
            />
            <button class="accent-btn" onClick={() => model.addStartup()}>
              + Add
            </button>
          </div>
          {model.startups.length === 0 ? (
            <div class="prefs-no-startups">No startups added yet.</div>
          ) : (
            <div class="prefs-startup-rows">
              {model.startups.map((slug) => (
                <StartupRow key={slug} slug={slug} result={model.results.get(slug)} model={model} />
              ))}
            </div>
          )}
        </div>
      </div>
    </div>
  );
}

function HelpSection({ model }: { model: PreferencesModel }) {
  return (
    <div class="prefs-section">
      <p class="prefs-help-text">We'd love to hear from you! Feel free to reach out with any questions or feedback.</p>
      <div class="settings-card">
        <Row title="Support email" titleClass="prefs-row-title medium">
          <div class="prefs-support">
            <span class="prefs-support-address">{model.supportEmail}</span>
            <button class="prefs-copy-btn" title="Copy" onClick={() => model.copySupportEmail()}>
              <CopyIcon size={14} strokeWidth={1.8} />
            </button>
          </div>
        </Row>
      </div>
    </div>
  );
}

function DeveloperSection({ model }: { model: PreferencesModel }) {
  return (
    <div class="prefs-section">
      <div class="settings-card">
        <Row
          title="Verbose app logs"
          titleClass="prefs-row-title medium"
          subtitle="Adds extra Vantly diagnostics to exported logs"
          subtitleClass="prefs-row-subtitle developer"
        >
          <button
            class={model.verboseLogs ? "prefs-dev-switch on" : "prefs-dev-switch"}
            role="switch"
            aria-checked={model.verboseLogs}
            onClick={() => model.toggleDevLogs()}
          >
            <span class="prefs-dev-switch-knob" />
          </button>
        </Row>
        <div class="prefs-row-gap">
          <Row
            title="Export Logs"
            titleClass="prefs-row-title medium"
            subtitle={model.verboseLogs ? "Save diagnostics to share with support" : "Export standard logs or enable verbose app logs for more detail"}
            subtitleClass="prefs-row-subtitle developer"
          >
            <button class="accent-btn prefs-export-btn" onClick={() => model.exportLogs()}>
              Export
            </button>
          </Row>
        </div>
      </div>
    </div>
  );
}

export function PreferencesView({ model }: { model: PreferencesModel }) {
  const [section, showSection] = useState<SectionId>(model.initialSection ?? "general");
  const setSection = (id: SectionId) => {
    showSection(id);
    model.sectionChanged?.(id);
  };
  const [sidebarShown, setSidebarShown] = useState(true);
  // Kept here, so the key stays shown while another section is open.
  const [showKey, setShowKey] = useState(false);
  const heading = SECTIONS.find((entry) => entry.id === section)!.label;
  return (
    <div class="app-window">
      {model.toast && (
        <div key={model.toast.id} class={model.toast.type === "error" ? "toast-notification toast-error" : "toast-notification"}>
          {model.toast.type === "error" ? <CrossIcon size={14} strokeWidth={2.5} /> : <CheckIcon size={14} strokeWidth={2.5} />}
          <span>{model.toast.message}</span>
        </div>
      )}
      {sidebarShown && (
        <div class="prefs-sidebar" onMouseDown={dragFrom(model, INTERACTIVE)}>
          <div class="prefs-sidebar-top">
            <CloseDot onClick={() => model.hideWindow()} />
            <SidebarButton shown onClick={() => setSidebarShown(false)} />
          </div>
          <nav class="prefs-section-list">
            {SECTIONS.map(({ id, label, Icon }) => (
              <button key={id} class={id === section ? "prefs-section-btn active" : "prefs-section-btn"} onClick={() => setSection(id)}>
                <Icon size={15} strokeWidth={1.8} />
                <span>{label}</span>
              </button>
            ))}
          </nav>
        </div>
      )}
      <div class="prefs-content">
        <div class="prefs-header" onMouseDown={dragFrom(model, "button, input")}>
          {!sidebarShown && (
            <>
              <CloseDot onClick={() => model.hideWindow()} />
              <SidebarButton shown={false} onClick={() => setSidebarShown(true)} />
            </>
          )}
          <span class="prefs-heading">{heading}</span>
        </div>
        <div class="prefs-body">
          {section === "general" && <GeneralSection model={model} />}
          {section === "api" && <ApiSection model={model} showKey={showKey} setShowKey={setShowKey} />}
          {section === "startups" && (
            <StartupDetail
              startups={model.startups}
              results={model.results}
              keyLoaded={model.keyLoaded}
              apiKey={model.apiKey}
              selected={model.selected}
              revlystSiteUrl={model.revlystSiteUrl}
              onSelect={(slug) => model.select(slug)}
              onRefresh={(slug) => model.refreshStartup(slug)}
              onOpenApiSettings={() => setSection("api")}
              openUrl={(url) => model.openUrl(url)}
              history={model.history}
            />
          )}
          {section === "help" && <HelpSection model={model} />}
          {section === "developer" && <DeveloperSection model={model} />}
        </div>
      </div>
    </div>
  );
}
