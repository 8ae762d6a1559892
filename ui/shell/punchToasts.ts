import { useEffect, useRef } from "react";
import { accessLabels, type Tone } from "../kit/labels";
import { useToast } from "../kit/toast";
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

// A single punch is announced at once. Punches that follow it within the
// window are held; at its end a few of them are shown, the newest last, with
// one toast counting the rest, so a terminal's backlog never queues
// thousands of toasts.
export const BURST_WINDOW_MS = 300;
export const BURST_SHOWN = 3;

interface Burst {
  held: PunchToast[];
  heldCount: number;
  timer: ReturnType<typeof setTimeout>;
}

/** Announces every punch and check-in while the workspace is shown. */
export function usePunchToasts(): void {
  const toast = useToast();
  const burst = useRef<Burst | null>(null);

  const show = (shown: PunchToast) => toast(shown.text, shown.tone, { title: shown.title });

  const endWindow = () => {
    const ended = burst.current;
    burst.current = null;
    if (!ended || ended.heldCount === 0) return;
    const more = ended.heldCount - ended.held.length;
    if (more > 0) toast(`${more} more ${more === 1 ? "punch" : "punches"} arrived at once.`, "info");
    ended.held.forEach(show);
    // A burst still going on keeps being summed up.
    burst.current = { held: [], heldCount: 0, timer: setTimeout(endWindow, BURST_WINDOW_MS) };
  };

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
    const open = burst.current;
    if (!open) {
      show(shown);
      burst.current = { held: [], heldCount: 0, timer: setTimeout(endWindow, BURST_WINDOW_MS) };
      return;
    }
    open.heldCount++;
    open.held = [...open.held, shown].slice(-BURST_SHOWN);
  });
}
