// Both windows load this page; the window's label picks what it shows.
export function PageRoot() {
  return <div class="app-window" />;
}
