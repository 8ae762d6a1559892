import { useEffect, useRef } from "react";
import { accessLabels, type Tone } from "../kit/labels";
import { MAX_SHOWN, useToast } from "../kit/toast";
import type { PunchNotice } from "../kit/types";
import { useEvent } from "../kit/useEvent";

export interface PunchToast {
  text: string;
  tone: Tone;
  title: string;
}

/** The toast a punch deserves; a repeated scan deserves none. */
export function punchToast(punch: PunchNotice): PunchToast | null {
  switch (punch.kind) {
    case "CHECKED_IN":
      if (punch.accessStatus === "OK") {
        return { text: `${punch.memberName} checked in.`, tone: "success", title: "Checked in" };
      }
      return {
        text: `${punch.memberName} checked in, but: ${accessLabels[punch.accessStatus ?? ""] ?? punch.accessStatus ?? ""}.`,
        tone: "warning",
        title: "Please check",
      };
    case "STAFF":
      return { text: `${punch.staffName} scanned in or out.`, tone: "info", title: "Staff attendance" };
    case "UNKNOWN_USER":
      return {
        text: `Machine user #${punch.deviceUserId} isn't linked to a member. Link it on the Fingerprint page.`,
        tone: "warning",
        title: "Unknown fingerprint",
      };
    default:
      return null;
  }
}

// A single punch is announced at once. Punches that follow it are held
// until none has come for a whole window (or the burst has gone on for the
// longest wait), then the burst is summed up in what the toast stack can
// show without pushing out the first punch's toast: every held punch when
// they fit, else one toast counting the rest and the newest few. A one-punch
// count would take the same place as that punch, so the count is never 1.
export const BURST_WINDOW_MS = 300;
export const BURST_LONGEST_MS = 3000;

interface Burst {
  /** Whether the burst's first punch was shown at once, taking a place. */
  firstShown: boolean;
  held: PunchToast[];
  heldCount: number;
  startedAt: number;
  timer: ReturnType<typeof setTimeout>;
}

/** What the end of a burst shows: a count of the punches left out (0 for none), then the punches shown. */
function burstSummary(held: PunchToast[], heldCount: number, room: number): { more: number; shown: PunchToast[] } {
  if (heldCount <= room) return { more: 0, shown: held.slice(-heldCount) };
  const shown = held.slice(-(room - 1));
  return { more: heldCount - shown.length, shown };
}

/** Announces every punch and check-in while the workspace is shown. */
export function usePunchToasts(): void {
  const toast = useToast();
  const burst = useRef<Burst | null>(null);

  const show = (shown: PunchToast) => toast(shown.text, shown.tone, { title: shown.title });

  const open = (firstShown: boolean): Burst => ({
    firstShown,
    held: [],
    heldCount: 0,
    startedAt: Date.now(),
    timer: setTimeout(endWindow, BURST_WINDOW_MS),
  });

  function endWindow() {
    const ended = burst.current;
    burst.current = null;
    if (!ended || ended.heldCount === 0) return;
    const room = MAX_SHOWN - (ended.firstShown ? 1 : 0);
    const { more, shown } = burstSummary(ended.held, ended.heldCount, room);
    if (more > 0) toast(`${more} more punches arrived at once.`, "info");
    shown.forEach(show);
    // Punches still coming after the longest wait are summed up in turn.
    burst.current = open(false);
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
      burst.current = open(true);
      return;
    }
    current.heldCount++;
    current.held = [...current.held, shown].slice(-MAX_SHOWN);
    clearTimeout(current.timer);
    const left = current.startedAt + BURST_LONGEST_MS - Date.now();
    current.timer = setTimeout(endWindow, Math.max(0, Math.min(BURST_WINDOW_MS, left)));
  });
}
