const usd = new Intl.NumberFormat("en-US", {
  style: "currency",
  currency: "USD",
  minimumFractionDigits: 0,
  maximumFractionDigits: 0,
});

/** US dollars, thousands separated, whole dollars: $12,345. */
export function formatCurrency(value: number): string {
  return usd.format(value);
}

/** $2.5M, $1.2k, $950; the thresholds test the unscaled value. */
export function formatCompact(value: number): string {
  if (value >= 1_000_000) return `$${(value / 1_000_000).toFixed(1)}M`;
  if (value >= 1_000) return `$${(value / 1_000).toFixed(1)}k`;
  return formatCurrency(value);
}

const count = new Intl.NumberFormat("en-US", { maximumFractionDigits: 0 });
const percent = new Intl.NumberFormat("en-US", { maximumFractionDigits: 1 });

/** A count such as customers, grouped as money is: 12,345. */
export function formatCount(value: number): string {
  return count.format(value);
}

/** A percentage with at most one decimal: 23.5%, 20%. */
export function formatPercent(value: number): string {
  return `${percent.format(value)}%`;
}
