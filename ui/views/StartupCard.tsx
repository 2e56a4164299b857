// One startup's card in the popover: header with icon, name and growth, the
// three figures, the goal row and, when open, the goal editor.

import { useEffect, useRef } from "preact/hooks";
import {
  goalAchieved,
  goalLabel,
  goalPercent,
  goalTooltip,
  growthBadgeText,
  growthDirection,
  streakArrow,
  streakShown,
  trendDirection,
} from "./growth";
import { CheckIcon, CrossIcon, ShareIcon, TrashIcon, TrendGlyph } from "./icons";
import { formatCompact, RemoteImage, type Goal, type StartupData, type StartupResult, type Streak } from "./logic";

export function GrowthBadge({ growth30d }: { growth30d: number }) {
  return <span class={`popover-growth ${growthDirection(growth30d)}`}>{growthBadgeText(growth30d)}</span>;
}

export function StreakBadge({ streak }: { streak: Streak }) {
  const arrow = streakArrow(streak);
  return (
    <span class="popover-streak" title={`Longest: ${streak.longestStreak} days`}>
      🔥
      {arrow && <span class={arrow === "↑" ? "popover-streak-up" : "popover-streak-down"}>{arrow}</span>} {streak.currentStreak}d
    </span>
  );
}

export function GoalBar({ mrr, goal, onEdit }: { mrr: number; goal: Goal; onEdit: () => void }) {
  const achieved = goalAchieved(goal);
  return (
    <div class="popover-goal-bar-wrap" title={goalTooltip(goal)} onClick={onEdit}>
      <div class="popover-goal-bar">
        <div class={achieved ? "popover-goal-fill achieved" : "popover-goal-fill"} style={{ width: `${goalPercent(mrr, goal)}%` }} />
      </div>
      <span class="popover-goal-label">{goalLabel(mrr, goal)}</span>
    </div>
  );
}

interface GoalEditorProps {
  text: string;
  /** Why the text was not saved, shown under the field. */
  error?: string | null;
  hasGoal: boolean;
  onInput: (text: string) => void;
  onSave: () => void;
  onCancel: () => void;
}

export function GoalEditor({ text, error, hasGoal, onInput, onSave, onCancel }: GoalEditorProps) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  return (
    <>
      <div class="popover-goal-editor">
        <input
          ref={input}
          class="popover-goal-input"
          type="text"
          inputMode="decimal"
          placeholder="Target MRR ($)"
          aria-invalid={error ? true : undefined}
          value={text}
          onInput={(event) => onInput(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") onSave();
          }}
        />
        <button class="popover-goal-save" title="Save goal" onClick={onSave}>
          <CheckIcon size={12} strokeWidth={2.5} />
        </button>
        <button class="popover-goal-cancel" title={hasGoal ? "Remove goal" : "Cancel"} onClick={onCancel}>
          {hasGoal ? <TrashIcon size={12} strokeWidth={2} /> : <CrossIcon size={12} strokeWidth={2.5} />}
        </button>
      </div>
      {error && (
        <div class="popover-goal-error" role="alert">
          {error}
        </div>
      )}
    </>
  );
}

function Metric({ label, value, trend }: { label: string; value: string; trend?: number }) {
  const direction = trend === undefined ? null : trendDirection(trend);
  return (
    <div class="popover-metric">
      <span class="popover-metric-label">{label}</span>
      {direction ? (
        <div class="popover-metric-value-row">
          <span class="popover-metric-value">{value}</span>
          <TrendGlyph direction={direction} />
        </div>
      ) : (
        <span class="popover-metric-value">{value}</span>
      )}
    </div>
  );
}

export interface StartupCardProps {
  slug: string;
  result: StartupResult | undefined;
  goal: Goal | undefined;
  streak: Streak | undefined;
  /** The goal editor's text when this card's editor is open, else null. */
  editorText: string | null;
  /** The goal editor's error under the field, if any. */
  editorError?: string | null;
  onShare: (slug: string) => void;
  onOpenEditor: (slug: string, text: string) => void;
  onEditorInput: (text: string) => void;
  onSaveGoal: (slug: string) => void;
  onCancelGoal: (slug: string) => void;
}

export function StartupCard(props: StartupCardProps) {
  const { slug, result, goal, streak, editorText } = props;
  const data: StartupData | null = result?.data ?? null;
  const name = data?.name || slug;
  return (
    <div class="popover-startup-card" data-slug={slug}>
      <div class="popover-startup-header">
        <RemoteImage
          src={data?.icon}
          alt={name}
          class="popover-startup-icon"
          fallback={<div class="popover-startup-icon-placeholder" />}
        />
        <div class="popover-startup-info">
          <span class="popover-startup-name">{name}</span>
          {result?.status === "error" && <span class="popover-status-error">Connection error</span>}
        </div>
        {data && (
          <div class="popover-card-actions">
            <GrowthBadge growth30d={data.growth30d} />
            <button class="popover-share-btn" title="Generate share card" onClick={() => props.onShare(slug)}>
              <ShareIcon size={13} />
            </button>
          </div>
        )}
      </div>
      {data && (
        <div class="popover-startup-metrics">
          <Metric label="MRR" value={formatCompact(data.mrr)} trend={data.growth30d} />
          <Metric label="30d" value={formatCompact(data.last30d)} />
          <Metric label="Total" value={formatCompact(data.totalRevenue)} />
        </div>
      )}
      {data && (
        <div class="popover-goal-row">
          {streakShown(streak) && <StreakBadge streak={streak} />}
          {goal ? (
            <GoalBar mrr={data.mrr} goal={goal} onEdit={() => props.onOpenEditor(slug, String(goal.targetMrr))} />
          ) : (
            <button class="popover-set-goal" title="Set MRR goal" onClick={() => props.onOpenEditor(slug, "")}>
              🎯 Set goal
            </button>
          )}
        </div>
      )}
      {editorText !== null && (
        <GoalEditor
          text={editorText}
          error={props.editorError}
          hasGoal={Boolean(goal)}
          onInput={props.onEditorInput}
          onSave={() => props.onSaveGoal(slug)}
          onCancel={() => props.onCancelGoal(slug)}
        />
      )}
    </div>
  );
}
