// The page's icons: stroked 24-unit drawings in the current text colour with
// round caps and joins, plus the two drawings of our own.

import type { Direction } from "./growth";

export {
  Building as BuildingIcon,
  Check as CheckIcon,
  ChevronDown as ChevronDownIcon,
  CircleQuestionMark as HelpIcon,
  Copy as CopyIcon,
  Eye as EyeIcon,
  EyeOff as EyeOffIcon,
  Key as KeyIcon,
  LogOut as ExitIcon,
  RefreshCw as RefreshIcon,
  Settings as GearIcon,
  Share as ShareIcon,
  SquareTerminal as TerminalIcon,
  Trash as TrashIcon,
  X as CrossIcon,
} from "lucide-preact";

/** The trend glyph's two sizes: the popover's metric and the detail page's MRR card. */
const TREND = {
  small: { width: 28, height: 14, strokeWidth: 1.5, up: "2,11 8,8 14,9 20,5 26,3", down: "2,3 8,5 14,4 20,9 26,11" },
  large: { width: 40, height: 20, strokeWidth: 2, up: "2,16 10,12 20,13 30,7 38,4", down: "2,4 10,7 20,6 30,13 38,16" },
} as const;

/** A rising or falling line: the fixed shape, or `points` drawn from the startup's history. */
export function TrendGlyph({ direction, size = "small", points }: { direction: Direction; size?: keyof typeof TREND; points?: string | null }) {
  const shape = TREND[size];
  return (
    <span class={`popover-trend-bar ${direction}`}>
      <svg width={shape.width} height={shape.height} viewBox={`0 0 ${shape.width} ${shape.height}`} fill="none" aria-hidden="true">
        <polyline
          points={points ?? shape[direction]}
          stroke="currentColor"
          stroke-width={shape.strokeWidth}
          stroke-linecap="round"
          stroke-linejoin="round"
          fill="none"
        />
      </svg>
    </span>
  );
}

/** A window with a sidebar, on a 16-unit grid. */
export function SidebarGlyph({ size = 18 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.2" aria-hidden="true">
      <rect x="1.5" y="2.5" width="13" height="11" rx="2" />
      <line x1="1.5" y1="5.5" x2="14.5" y2="5.5" />
      <circle cx="4" cy="4" r="0.7" fill="currentColor" stroke="none" />
      <circle cx="6.2" cy="4" r="0.7" fill="currentColor" stroke="none" />
    </svg>
  );
}
