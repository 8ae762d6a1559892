import { useEffect, useRef } from "react";
import { accessLabels, type Tone } from "../kit/labels";
import { MAX_SHOWN, useToast } from "../kit/toast";
import type { PunchNotice } from "../kit/types";
import { useEvent } from "../kit/useEvent";
import { countText } from "../kit/counts";

export interface PunchToast {
  text: string;
  tone: Tone;
  title: string;
  /** What a summary calls it: one, and more than one. */
  counted: readonly [string, string];
}

/** The toast a punch deserves; a repeated scan deserves none. */
export function punchToast(punch: PunchNotice): PunchToast | null {
  switch (punch.kind) {
    case "CHECKED_IN":
      if (punch.accessStatus === "OK") {
        return { text: `${punch.memberName} checked in.`, tone: "success", title: "Checked in", counted: ["check-in", "check-ins"] };
      }
      return {
        text: `${punch.memberName} checked in, but: ${accessLabels[punch.accessStatus ?? ""] ?? punch.accessStatus ?? ""}.`,
        tone: "warning",
        title: "Please check",
        counted: ["check-in to check", "check-ins to check"],
      };
    case "STAFF":
      return {
        text: `${punch.staffName} scanned in or out.`,
        tone: "info",
        title: "Staff attendance",
        counted: ["staff scan", "staff scans"],
      };
    case "UNKNOWN_USER":
      return {
        text: `Machine user #${punch.deviceUserId} isn't linked to a member. Link it on the Fingerprint page.`,
        tone: "warning",
        title: "Unknown fingerprint",
        counted: ["unknown fingerprint", "unknown fingerprints"],
      };
    default:
      return null;
  }
}

// A single punch is announced at once and opens a short window; punches that
// follow it are held until the window ends, then summed up in what the toast
// stack can show: every held punch when they fit, else one toast counting the
// rest and the few that matter most. While punches keep coming, window
// follows window at the same pace: a window never grows, so a steady stream
// is seen as it comes, a little at a time, while one large upload (its
// punches arrive together) still folds into one count. Warnings and dangers
// go before good news, the newest of them first, and may push out the first
// punch's toast when that was good news already shown; a problem is never
// counted away while good news takes a place. A one-punch count would take
// the same place as that punch, so the count is never 1.
export const BURST_WINDOW_MS = 300;

const isProblem = (shown: PunchToast) => shown.tone === "warning" || shown.tone === "danger";

interface Held {
  /** In arrival order, each with its place in the burst; only the newest few of each sort are kept. */
  problems: { order: number; shown: PunchToast }[];
  news: { order: number; shown: PunchToast }[];
  count: number;
  /** How many held punches of each sort, by what a summary calls them, in order of first arrival. */
  counts: Map<string, { counted: readonly [string, string]; n: number }>;
}

interface Burst {
  /** The burst's first punch when it was shown at once, taking a place. */
  first: PunchToast | null;
  held: Held;
  /** Ends the window; never moved, so no punch waits longer than one window. */
  timer: ReturnType<typeof setTimeout>;
}

const emptyHeld = (): Held => ({ problems: [], news: [], count: 0, counts: new Map() });

function hold(held: Held, shown: PunchToast): void {
  const entry = { order: held.count, shown };
  held.count++;
  if (isProblem(shown)) held.problems = [...held.problems, entry].slice(-MAX_SHOWN);
  else held.news = [...held.news, entry].slice(-MAX_SHOWN);
  const sort = held.counts.get(shown.counted[0]) ?? { counted: shown.counted, n: 0 };
  held.counts.set(shown.counted[0], { ...sort, n: sort.n + 1 });
}

/** "2 more punches arrived at once: 1 check-in, 1 unknown fingerprint." */
function summaryText(left: Held["counts"], total: number): string {
  const parts = [...left.values()]
    .filter(({ n }) => n > 0)
    .map(({ counted: [one, many], n }) => countText(n, one, many));
  return `${total} more punches arrived at once: ${parts.join(", ")}.`;
}

/** What the end of a burst shows: the summary's text (none when all fit), then the punches shown, in arrival order. */
function burstEnd(held: Held, first: PunchToast | null): { summary: string | null; shown: PunchToast[] } {
  // Good news already shown gives its place up to problems that would not fit otherwise.
  const keepFirst = first !== null && (isProblem(first) || held.problems.length < MAX_SHOWN - 1);
  const room = MAX_SHOWN - (keepFirst ? 1 : 0);
  const all = [...held.problems, ...held.news].sort((a, b) => a.order - b.order);
  if (held.count <= room) return { summary: null, shown: all.map((entry) => entry.shown) };
  const places = room - 1;
  const chosen = [...held.problems.slice(-places).reverse(), ...held.news.slice().reverse()]
    .slice(0, places)
    .sort((a, b) => a.order - b.order);
  const left = new Map(held.counts);
  for (const { shown } of chosen) {
    const sort = left.get(shown.counted[0])!;
    left.set(shown.counted[0], { ...sort, n: sort.n - 1 });
  }
  return { summary: summaryText(left, held.count - chosen.length), shown: chosen.map((entry) => entry.shown) };
}

/** Announces every punch and check-in while the workspace is shown. */
export function usePunchToasts(): void {
  const toast = useToast();
  const burst = useRef<Burst | null>(null);

  const show = (shown: PunchToast) => toast(shown.text, shown.tone, { title: shown.title });

  const open = (first: PunchToast | null): Burst => ({
    first,
    held: emptyHeld(),
    timer: setTimeout(endWindow, BURST_WINDOW_MS),
  });

  function endWindow() {
    const ended = burst.current;
    burst.current = null;
    if (!ended || ended.held.count === 0) return;
    const { summary, shown } = burstEnd(ended.held, ended.first);
    if (summary) toast(summary, "info");
    shown.forEach(show);
    // Punches still coming are summed up in the next window.
    burst.current = open(null);
  }

  useEffect(
    () => () => {
      if (burst.current) clearTimeout(burst.current.timer);
      burst.current = null;
    },
    [],
  );

  useEvent("attendance:punch", (punch) => {
    const shown = punchToast(punch);
    if (!shown) return;
    const current = burst.current;
    if (!current) {
      show(shown);
      burst.current = open(shown);
      return;
    }
    hold(current.held, shown);
  });
}
