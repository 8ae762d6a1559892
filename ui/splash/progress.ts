// What the splash shows of start-up: the record the back end sends, and the
// rules that turn it into the bar and the status line.

import type { StartupProgress } from "../kit/link";

export type { StartupProgress };

export const INITIAL_PROGRESS: StartupProgress = {
  done: 0,
  total: 5,
  label: "Starting Ombrelin…",
  finished: false,
};

function isProgress(value: unknown): value is StartupProgress {
  if (typeof value !== "object" || value === null) return false;
  const p = value as Record<string, unknown>;
  return (
    typeof p.done === "number" &&
    typeof p.total === "number" &&
    typeof p.label === "string" &&
    typeof p.finished === "boolean"
  );
}

/**
 * The record to show after `incoming` arrives. Events and the status answer can
 * cross on the way, so an older record (fewer stages done) never moves the
 * bar back.
 */
export function nextProgress(shown: StartupProgress, incoming: unknown): StartupProgress {
  if (!isProgress(incoming)) return shown;
  return incoming.done >= shown.done ? incoming : shown;
}

export function percentOf(progress: StartupProgress): number {
  return Math.round((progress.done / Math.max(1, progress.total)) * 100);
}

export function statusText(progress: StartupProgress): string {
  return progress.finished ? "Ready. Opening your workspace…" : progress.label;
}
