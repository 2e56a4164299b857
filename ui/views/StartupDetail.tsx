// The Preferences window's Startups section: a selector and one startup's
// figures, tech stack and links.

import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { growthArrow, growthDirection, growthFigure, trendDirection } from "./growth";
import { HistoryChart, type HistoryChartProps } from "./HistoryChart";
import { ChevronDownIcon, RefreshIcon, TrendGlyph } from "./icons";
import type { ComponentChildren } from "preact";
import {
  brandIconUrl,
  countryFlag,
  formatCount,
  formatPercent,
  paymentIconUrl,
  RemoteImage,
  type StartupData,
  type StartupResults,
} from "./logic";
import { brandName, categoryLabel, groupTechStack, techLabel } from "./techStack";

const PILL_CLASS = { up: "detail-pill", down: "detail-pill down", flat: "detail-pill flat" } as const;

const monthYear = new Intl.DateTimeFormat("en-US", { month: "short", year: "numeric", timeZone: "UTC" });

/** "Mar 2023", or "—" without a readable date. */
export function foundedText(foundedDate: string | null): string {
  if (!foundedDate) return "—";
  const date = new Date(foundedDate);
  return Number.isNaN(date.getTime()) ? "—" : monthYear.format(date);
}

/** A website without its "http://" or "https://". */
export function websiteText(website: string): string {
  return website.replace(/^https?:\/\//, "");
}

/**
 * Where the website link leads: the address itself for http(s), https for a
 * bare host name, and nowhere for any other scheme, since the text comes
 * from outside.
 */
export function websiteUrl(website: string): string | null {
  if (/^https?:\/\//i.test(website)) return website;
  if (/^[a-z][a-z0-9+.-]*:/i.test(website)) return null;
  return `https://${website}`;
}

/** The footer line's optional parts, each present only when the data has it. */
export function footerParts(data: Pick<StartupData, "category" | "paymentProvider" | "country">) {
  return {
    category: data.category ? categoryLabel(data.category) : null,
    provider: data.paymentProvider && data.paymentProvider !== "unknown" ? data.paymentProvider : null,
    country: data.country || null,
  };
}

/** The parts that are present, with a "·" between each two and none before the first. */
function separated(parts: ComponentChildren[]): ComponentChildren[] {
  return parts
    .filter((part) => part !== null && part !== undefined && part !== false && part !== "")
    .flatMap((part, index) => (index === 0 ? [part] : [<span key={`dot-${index}`}>·</span>, part]));
}

export interface StartupDetailProps {
  startups: string[];
  results: StartupResults;
  keyLoaded: boolean;
  apiKey: string;
  selected: string | null;
  revlystSiteUrl: string;
  onSelect(slug: string): void;
  onRefresh(slug: string): void;
  onOpenApiSettings(): void;
  openUrl(url: string): void;
  /** The selected startup's "MRR history" chart, when the page reads history. */
  history?: HistoryChartProps;
}

function IconFallback({ class: className }: { class: string }) {
  return <div class={`${className} detail-icon-fallback`} />;
}

function Selector({ startups, results, selected, onSelect }: Pick<StartupDetailProps, "startups" | "results" | "selected" | "onSelect">) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  // Listening from the render that opens the list: an effect would start only
  // after the next frame, and a press outside before it would leave the list open.
  useLayoutEffect(() => {
    if (!open) return;
    const close = (event: MouseEvent) => {
      if (box.current && !box.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", close);
    return () => document.removeEventListener("mousedown", close);
  }, [open]);
  const current = selected ? results.get(selected)?.data : null;
  const name = current?.name || selected || "Select startup";
  return (
    <div class="detail-selector" ref={box}>
      <button class="detail-selector-btn" onClick={() => setOpen(!open)}>
        <span class="detail-selector-current">
          <RemoteImage
            src={current?.icon}
            alt={current?.name || "Startup"}
            class="detail-selector-icon"
            fallback={<IconFallback class="detail-selector-icon" />}
          />
          <span class="detail-selector-name">{name}</span>
        </span>
        <ChevronDownIcon size={15} class={open ? "detail-chevron open" : "detail-chevron"} />
      </button>
      {open && (
        <div class="detail-selector-list">
          {startups.map((slug) => {
            const data = results.get(slug)?.data;
            return (
              <button
                key={slug}
                class={slug === selected ? "detail-selector-row selected" : "detail-selector-row"}
                onClick={() => {
                  onSelect(slug);
                  setOpen(false);
                }}
              >
                <RemoteImage
                  src={data?.icon}
                  alt={data?.name || "Startup"}
                  class="detail-selector-icon"
                  fallback={<IconFallback class="detail-selector-icon" />}
                />
                <span class="detail-selector-row-name">{data?.name || slug}</span>
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}

function Website({ website, openUrl }: { website: string; openUrl(url: string): void }) {
  const url = websiteUrl(website);
  if (!url) return <span class="detail-website">{websiteText(website)}</span>;
  return (
    <a
      class="detail-website"
      href={url}
      onClick={(event) => {
        event.preventDefault();
        openUrl(url);
      }}
    >
      {websiteText(website)}
    </a>
  );
}

function Cell({ label, value, small }: { label: string; value: string; small?: boolean }) {
  return (
    <div class="settings-card detail-cell">
      <span class="detail-cell-label">{label}</span>
      <span class={small ? "detail-cell-value small" : "detail-cell-value"}>{value}</span>
    </div>
  );
}

function ConnectedDetail({ slug, data, revlystSiteUrl, onRefresh, openUrl, history }: { slug: string; data: StartupData } & Pick<StartupDetailProps, "revlystSiteUrl" | "onRefresh" | "openUrl" | "history">) {
  const trend = trendDirection(data.growth30d);
  const footer = footerParts(data);
  const groups = groupTechStack(data.techStack ?? []);
  const providerIcon = footer.provider ? paymentIconUrl(footer.provider) : null;
  const secondGrid = data.profitMargin !== null && data.profitMargin !== undefined;
  const openOutside = (url: string) => (event: Event) => {
    event.preventDefault();
    openUrl(url);
  };
  const revlystPage = `${revlystSiteUrl.replace(/\/$/, "")}/startup/${slug}`;
  return (
    <>
      <div class="detail-header">
        <div class="detail-header-left">
          <RemoteImage src={data.icon} alt={data.name} class="detail-header-icon" fallback={<IconFallback class="detail-header-icon" />} />
          <div>
            <div class="detail-name">{data.name}</div>
            {data.website && <Website website={data.website} openUrl={openUrl} />}
          </div>
        </div>
        <button class="detail-refresh" title="Refresh" onClick={() => onRefresh(slug)}>
          <RefreshIcon size={16} />
        </button>
      </div>

      <div class="settings-card detail-mrr-card">
        <div class="detail-mrr-row">
          <div>
            <div class="detail-label detail-mrr-label">Monthly Recurring Revenue</div>
            <div class="detail-mrr-value-row">
              <span class="detail-mrr-value">{data.mrrFormatted}</span>
              {trend && <TrendGlyph direction={trend} size="large" />}
            </div>
          </div>
          <div class={PILL_CLASS[growthDirection(data.growth30d)]}>
            {growthArrow(data.growth30d) && <span>{growthArrow(data.growth30d)}</span>}
            <span>{growthFigure(data.growth30d)}</span>
          </div>
        </div>
      </div>

      {history && <HistoryChart {...history} />}

      <div class="detail-grid">
        <Cell label="Last 30 days" value={data.last30dFormatted} />
        <Cell label="All-time Revenue" value={data.totalRevenueFormatted} />
        <Cell label="Customers" value={formatCount(data.customers)} />
      </div>

      <div class={secondGrid ? "detail-grid" : "detail-grid two"}>
        <Cell label="Active Subs" value={formatCount(data.activeSubscriptions)} />
        {secondGrid && <Cell label="Profit Margin" value={formatPercent(data.profitMargin!)} />}
        <Cell label="Founded" value={foundedText(data.foundedDate)} small />
      </div>

      {groups.length > 0 && (
        <div class="settings-card detail-tech-card">
          <div class="detail-label detail-tech-heading">Tech Stack</div>
          <div class="detail-tech-groups">
            {groups.map((group) => (
              <div key={group.name} class="detail-tech-group">
                <div class="detail-tech-group-name">{group.name}</div>
                <div class="detail-tech-chips">
                  {group.items.map((item, index) => {
                    const icon = brandIconUrl(item.slug, item.icon);
                    return (
                      <span key={`${item.slug}-${index}`} class="detail-chip">
                        {icon && (
                          <RemoteImage src={icon} alt={item.slug} class="detail-chip-icon" fallback={<div class="detail-chip-icon-fallback" />} />
                        )}
                        {techLabel(item.slug)}
                      </span>
                    );
                  })}
                </div>
              </div>
            ))}
          </div>
        </div>
      )}

      <div class="detail-footer">
        {separated([
          footer.category && (
            <span key="category" class="detail-footer-category">
              {footer.category}
            </span>
          ),
          footer.provider && (
            <span key="provider" class="detail-footer-provider">
              {providerIcon && (
                <RemoteImage
                  src={providerIcon}
                  alt={brandName(footer.provider)}
                  class="detail-footer-provider-icon"
                  fallback={<div class="detail-footer-provider-fallback" />}
                />
              )}
              <span>Verified by {brandName(footer.provider)}</span>
            </span>
          ),
          footer.country && (
            <span key="country" class="detail-footer-country">
              <span class="detail-flag">{countryFlag(footer.country)}</span>
              <span>{footer.country}</span>
            </span>
          ),
          <a key="revlyst" class="detail-revlyst-link" href={revlystPage} onClick={openOutside(revlystPage)}>
            View on Revlyst →
          </a>,
        ])}
      </div>
    </>
  );
}

export function StartupDetail(props: StartupDetailProps) {
  const { startups, results, keyLoaded, apiKey, selected } = props;
  if (startups.length === 0) {
    return (
      <div class="detail-section">
        <div class="detail-empty">
          <p>No startups added.</p>
          <p>Go to API Settings to add your first startup.</p>
        </div>
      </div>
    );
  }
  if (keyLoaded && apiKey === "") {
    return (
      <div class="detail-section">
        <div class="settings-card detail-notice">
          <div class="detail-notice-title">Revlyst API key required</div>
          <div class="detail-notice-text">
            Your startup list is still saved, but data cannot be loaded until you add your Revlyst API key again in API Settings.
          </div>
          <button class="accent-btn" onClick={props.onOpenApiSettings}>
            Open API Settings
          </button>
        </div>
      </div>
    );
  }
  const result = selected ? results.get(selected) : undefined;
  return (
    <div class="detail-section">
      <Selector startups={startups} results={results} selected={selected} onSelect={props.onSelect} />
      {result?.status === "loading" && (
        <div class="detail-loading">
          <div class="spinner" />
        </div>
      )}
      {result?.status === "error" && (
        <div class="settings-card detail-notice">
          <span class="status-dot status-dot-error" />
          <div class="detail-error-title">Connection failed</div>
          <div class="detail-notice-text">{result.errorMsg || "Check API key and slug."}</div>
          <button class="accent-btn detail-retry" onClick={() => selected && props.onRefresh(selected)}>
            Retry
          </button>
        </div>
      )}
      {result?.status === "error" && props.history && <HistoryChart {...props.history} />}
      {result?.status === "connected" && result.data && selected && (
        <ConnectedDetail
          slug={selected}
          data={result.data}
          revlystSiteUrl={props.revlystSiteUrl}
          onRefresh={props.onRefresh}
          openUrl={props.openUrl}
          history={props.history}
        />
      )}
    </div>
  );
}
